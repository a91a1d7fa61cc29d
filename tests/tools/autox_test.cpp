#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "tests/support/python_workbooks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string AUTOX = CERTLEDGER_BIN_DIR "/autox";
const std::string TEMPLATE = CERTLEDGER_BIN_DIR "/s1.xlsx";

const std::string OKAY = "0x00000000";

// Each line autox printed, as JSON.
std::vector<nlohmann::json> Answers(const std::string& out)
{
    std::vector<nlohmann::json> answers;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) answers.push_back(nlohmann::json::parse(line));
    return answers;
}

// The cells of the saved workbook's active sheet, read by an independent reader.
nlohmann::json ReadCells(const TempDir& dir, const std::filesystem::path& workbook)
{
    const auto script = dir.Write("read_cells.py",
                                  "import json, sys\n"
                                  "from openpyxl import load_workbook\n"
                                  "sheet = load_workbook(sys.argv[1]).active\n"
                                  "print(json.dumps({'B4': sheet['B4'].value, 'B5': sheet['B5'].value}))\n");
    const ProgramRun run = RunProgram({"/usr/bin/python3", script.string(), workbook.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
}

TEST(Autox, DrivesTheSpreadsheetServerLikeTheLedgerWriter)
{
    const TempDir dir;
    const std::filesystem::path ledger = dir.path / "台账.xlsx";
    std::filesystem::copy_file(TEMPLATE, ledger);
    const std::string NULL_WORKBOOK =
        "The operation completed, but was only partially successful. (The "
        "'ActiveWorkbook' property returned a NULL object!)";
    struct Step {
        std::string command;
        nlohmann::json hr;
        nlohmann::json result;
        std::string errorCode;  // empty: not checked
        std::string message;    // the error message, or the problem when the line could not run
    };
    const Step steps[] = {
        {"parse Cells(3,2) = 'abc'", OKAY, nlohmann::json::parse(R"({"components": [{"name": "Cells", "args": [
             {"vt": 8, "value": "abc"}, {"vt": 16, "value": 2}, {"vt": 16, "value": 3}]}]})"),
         "", ""},
        {"call Quit()", nullptr, nullptr, "", "no object: create one first"},
        {"create Excel.Application", nullptr, "Excel.Application", OKAY, "Okay."},
        {"put Visible = #false", OKAY, nullptr, OKAY, "Okay."},
        {"call Workbooks\\Open('" + ledger.string() + "')", OKAY, nullptr, OKAY, "Okay."},
        {"string Cells(4,2)", nullptr, "器具名称", OKAY, "Okay."},
        {"put Cells(5,2) = 'x'", OKAY, nullptr, OKAY, "Okay."},
        {"object ActiveWorkbook", nullptr, "@1", OKAY, "Okay."},
        {"use @1", nullptr, "@1", "", ""},
        {"string Name", nullptr, "台账.xlsx", OKAY, "Okay."},
        {"use @0", nullptr, "@0", "", ""},
        {"release @1", nullptr, 0, "", ""},
        {"call NoSuchMember()", "0x80020006", nullptr, "0x80020006", "Method/property not supported by this object."},
        {"frobnicate now", nullptr, nullptr, "", "unknown verb"},
        {"call ActiveWorkbook\\save()", OKAY, nullptr, OKAY, "Okay."},
        {"call ActiveWorkbook\\Close(0)", OKAY, nullptr, OKAY, "Okay."},
        {"call ActiveWorkbook\\save()", "0x00000001", nullptr, "0x00000001", NULL_WORKBOOK},
        {"call Application\\Quit()", OKAY, nullptr, OKAY, "Okay."},
    };
    std::string script = "# the steps of the ledger writer, and some that go wrong\n\n";
    for (const Step& step : steps) script += step.command + "\n";
    const ProgramRun run = RunProgram({AUTOX, "--script", dir.Write("ledger.autox", script).string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto answers = Answers(run.out);
    ASSERT_EQ(answers.size(), std::size(steps)) << run.out;

    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& answer = answers[i];
        const Step& step = steps[i];
        EXPECT_EQ(answer["line"], i + 3) << answer;  // the comment and the blank line are skipped
        EXPECT_EQ(answer["verb"], step.command.substr(0, step.command.find(' '))) << answer;
        EXPECT_EQ(answer["hr"], step.hr) << answer;
        EXPECT_EQ(answer["result"], step.result) << answer;
        if (!step.errorCode.empty()) {
            EXPECT_EQ(answer["error"]["code"], step.errorCode) << answer;
            EXPECT_EQ(answer["error"]["message"], step.message) << answer;
        } else if (!step.message.empty()) {
            EXPECT_EQ(answer["problem"], step.message) << answer;
        }
    }

    EXPECT_EQ(ReadCells(dir, ledger), nlohmann::json::parse(R"({"B4": "器具名称", "B5": "x"})"));
}

TEST(Autox, ReleasesWhatTheScriptLeftWithoutSaving)
{
    // The session releases what the script did not, and a workbook closed unsaved keeps its file.
    const TempDir dir;
    const std::filesystem::path ledger = dir.path / "ledger.xlsx";
    std::filesystem::copy_file(TEMPLATE, ledger);
    const std::string script = "call Workbooks\\Open('" + ledger.string() + "')\n" +
                               "put Cells(5,2) = 'not saved'\n"
                               "object ActiveWorkbook\n";
    const ProgramRun run =
        RunProgram({AUTOX, "--script", dir.Write("open.autox", script).string(), "Excel.Application"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto answers = Answers(run.out);
    ASSERT_EQ(answers.size(), 4u) << run.out;
    EXPECT_EQ(answers[0]["line"], 0);  // the create of the command line
    EXPECT_EQ(answers[0]["result"], "Excel.Application");
    for (const auto& answer : answers) EXPECT_EQ(answer["error"]["code"], OKAY) << answer;
    EXPECT_EQ(ReadCells(dir, ledger)["B5"], nullptr);
}

TEST(Autox, ListsTheSheetsOfAWorkbookAndShowsItsEvents)
{
    const TempDir dir;
    const std::filesystem::path workbook = MakeTwoSheetWorkbook(dir);
    const std::string script =
        "on WorkbookBeforeSave\n"
        "call Workbooks\\Open('" +
        workbook.string() +
        "')\n"
        "enum ActiveWorkbook\\Worksheets\n"
        "put Cells(5,2) = 'x'\n"
        "call ActiveWorkbook\\save()\n"
        "on *\n"
        "put Cells(5,3) = 'y'\n"
        "off *\n"
        "put Cells(5,4) = 'z'\n"
        "call ActiveWorkbook\\Close(0)\n";
    const ProgramRun run =
        RunProgram({AUTOX, "--script", dir.Write("watch.autox", script).string(), "Excel.Application"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<nlohmann::json> shown;
    for (const auto& answer : Answers(run.out))
        shown.push_back(answer.contains("line") ? nlohmann::json{{"verb", answer["verb"]}, {"result", answer["result"]}}
                                                : answer);
    EXPECT_EQ(nlohmann::json(shown), nlohmann::json::parse(R"([
        {"verb": "create", "result": "Excel.Application"},
        {"verb": "on", "result": null},
        {"verb": "call", "result": null},
        {"item": 1, "value": "Ledger"},
        {"item": 2, "value": "Calibrations"},
        {"verb": "enum", "result": 2},
        {"verb": "put", "result": null},
        {"event": "WorkbookBeforeSave", "params": ["two sheets.xlsx", "0", "0"]},
        {"verb": "call", "result": null},
        {"verb": "on", "result": null},
        {"event": "SheetChange", "params": ["Ledger", "y"]},
        {"verb": "put", "result": null},
        {"verb": "off", "result": null},
        {"verb": "put", "result": null},
        {"verb": "call", "result": null}
    ])"))
        << run.out;
}

TEST(Autox, AnswersEveryLineHoweverItEnds)
{
    // A verb with nothing after its space, bytes that are no UTF-8, a verb alone: each line gets
    // its one answer and the run goes on to the next.
    const std::string INVALID_ARGUMENT = "0x80070057";
    const std::string REPLACED = "\xEF\xBF\xBD";  // U+FFFD
    const std::string NO_OBJECT = "no object: create one first";
    const std::string NO_EVENT = "name an event, or * for every event";
    const nlohmann::json NONE;
    // An overlong "/", a surrogate and a code beyond U+10FFFF, as the JSON library shows them.
    const std::string OVERLONG_AND_SURROGATE_SHOWN =
        nlohmann::json::parse(nlohmann::json("\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80")
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            .get<std::string>();
    struct Step {
        std::string line;
        std::string verb;
        nlohmann::json hr;
        std::string problem;    // empty: the line ran
        std::string errorCode;  // empty: not checked
    };
    const std::vector<Step> steps = {
        {"parse ", "parse", INVALID_ARGUMENT, "", ""},
        {"parse   ", "parse", INVALID_ARGUMENT, "", ""},
        {"parse", "parse", INVALID_ARGUMENT, "", ""},
        {"call ", "call", NONE, NO_OBJECT, ""},
        {"use ", "use", NONE, "no such object", ""},
        {"release ", "release", NONE, NO_OBJECT, ""},
        {"\xFF\xFE x", REPLACED + REPLACED, NONE, "unknown verb", ""},
        {"string\t", "string\t", NONE, "unknown verb", ""},
        {"\"q\\\x01\x1F\x7F\xF0\x9F\x98\x80 x", "\"q\\\x01\x1F\x7F\xF0\x9F\x98\x80", NONE, "unknown verb", ""},
        {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80 x", OVERLONG_AND_SURROGATE_SHOWN, NONE, "unknown verb", ""},
        {"create ", "create", NONE, "", INVALID_ARGUMENT},
        {"create Excel.Application", "create", NONE, "", OKAY},
        {"call ", "call", INVALID_ARGUMENT, "", INVALID_ARGUMENT},
        {"put ", "put", INVALID_ARGUMENT, "", INVALID_ARGUMENT},
        {"putref ", "putref", INVALID_ARGUMENT, "", INVALID_ARGUMENT},
        {"string ", "string", NONE, "", INVALID_ARGUMENT},
        {"integer ", "integer", NONE, "", INVALID_ARGUMENT},
        {"real ", "real", NONE, "", INVALID_ARGUMENT},
        {"date ", "date", NONE, "", INVALID_ARGUMENT},
        {"variant ", "variant", NONE, "", INVALID_ARGUMENT},
        {"object ", "object", NONE, "", INVALID_ARGUMENT},
        {"on ", "on", NONE, NO_EVENT, ""},
        {"off ", "off", NONE, NO_EVENT, ""},
        {"string 'a\xFF", "string", NONE, "", INVALID_ARGUMENT},
        {"parse f('\xC3')", "parse", OKAY, "", ""},
        {"release ", "release", NONE, "", ""},
    };
    const TempDir dir;
    std::string script;
    for (const Step& step : steps) script += step.line + "\n";
    const ProgramRun run = RunProgram({AUTOX, "--script", dir.Write("edges.autox", script).string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto answers = Answers(run.out);
    ASSERT_EQ(answers.size(), steps.size()) << run.out << run.err;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& answer = answers[i];
        const Step& step = steps[i];
        EXPECT_EQ(answer["line"], i + 1) << answer;
        EXPECT_EQ(answer["verb"], step.verb) << answer;
        EXPECT_EQ(answer["hr"], step.hr) << answer;
        EXPECT_EQ(answer.value("problem", ""), step.problem) << answer;
        if (!step.errorCode.empty()) {
            EXPECT_EQ(answer["error"]["code"], step.errorCode) << answer;
        }
    }
}

TEST(Autox, RefusesBadUsage)
{
    const TempDir dir;
    const std::vector<std::vector<std::string>> usages = {
        {AUTOX, "--bogus"},
        {AUTOX, "--script", (dir.path / "missing.autox").string()},
        {AUTOX, "Excel.Application", "Word.Application"},
    };
    for (const auto& usage : usages) {
        const ProgramRun run = RunProgram(usage);
        EXPECT_EQ(run.exitCode, 2) << usage.back();
        EXPECT_NE(run.err.find("usage: autox"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << usage.back();
    }
}

}  // namespace
