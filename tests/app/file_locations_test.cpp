// Where certledger finds config.ini, the template and the ledger, on machines posed in a folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/file_locations.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path LEDGER_NAME = "计量器具检定校准台账.xlsx";

// A machine in a folder: program/, data/ (installed), docs/, user/ and etc/ settings folders.
struct Machine {
    Machine()
    {
        for (const char* dir : {"program", "data", "docs", "user", "etc"}) fs::create_directory(root.path / dir);
        environment = {root.path / "program/", root.path / "user",  root.path / "etc", root.path / "data",
                       root.path / "docs",     root.path / "state", root.path / "home"};
    }
    fs::path Write(const fs::path& name, std::string_view bytes) const { return root.Write(name.string(), bytes); }
    FileLocations Resolve(const PathArguments& arguments = {}) const
    {
        FileLocations resolved = ResolveFileLocations(arguments, environment);
        EXPECT_EQ(resolved.settingsProblems, std::vector<std::string>{});
        return resolved;
    }
    // The settings file's problems, one a line.
    std::string ProblemResolving() const
    {
        std::string problems;
        for (const std::string& problem : ResolveFileLocations({}, environment).settingsProblems)
            problems += problem + "\n";
        return problems;
    }

    TempDir root;
    LocationEnvironment environment;
};

TEST(FileLocations, WithoutSettingsAProgramFolderHoldingConfigKeepsEverythingBesideIt)
{
    Machine machine;
    machine.Write("program/config.ini", "");
    const FileLocations found = machine.Resolve();
    const fs::path program = machine.root.path / "program";
    EXPECT_EQ(found.config.path, program / "config.ini");
    EXPECT_EQ(found.templateFile.path, program / "s1.xlsx");
    EXPECT_EQ(found.ledger.path, program / LEDGER_NAME);
    EXPECT_EQ(found.ledger.origin, PathOrigin::ProgramFolder);
    EXPECT_EQ(found.journal.path, program / "journal.jsonl");
    EXPECT_FALSE(found.settingsFile);
}

TEST(FileLocations, WithoutSettingsOrAPortableCopyTheInstalledDefaultsAreUsed)
{
    Machine machine;
    const FileLocations found = machine.Resolve();
    EXPECT_EQ(found.config.path, machine.root.path / "data/config.ini");
    EXPECT_EQ(found.templateFile.path, machine.root.path / "data/s1.xlsx");
    EXPECT_EQ(found.ledger.path, machine.root.path / "docs" / LEDGER_NAME);
    EXPECT_EQ(found.config.origin, PathOrigin::InstalledDefault);
    EXPECT_EQ(found.journal.path, machine.root.path / "state/journal.jsonl");
    EXPECT_FALSE(found.duplicatesAdded);
}

TEST(FileLocations, TheSettingsFileNamesTheJournalAndMayAddDuplicates)
{
    Machine machine;
    machine.Write("user/certledger.conf", "journal = logs/scans.jsonl\nduplicates = add\n");
    FileLocations found = machine.Resolve();
    EXPECT_EQ(found.journal.path, machine.root.path / "user/logs/scans.jsonl");
    EXPECT_TRUE(found.duplicatesAdded);
    found = machine.Resolve({{}, {}, {}, "/tmp/j.jsonl"});
    EXPECT_EQ(found.journal.path, "/tmp/j.jsonl");

    machine.Write("user/certledger.conf", "duplicates = sometimes\n");
    EXPECT_NE(machine.ProblemResolving().find("duplicates is \"add\" or \"refuse\""), std::string::npos);
}

// Each path on its own: the command line over the settings file over the default layout; the
// user's settings file over the system's, which is then not read at all.
TEST(FileLocations, CommandLineWinsOverTheFirstSettingsFileWhichWinsOverTheDefaults)
{
    Machine machine;
    machine.Write("user/certledger.conf",
                  "\xEF\xBB\xBF# shared ledger of the department\n"
                  "ledger = /srv/ledgers/台账.xlsx\r\n"
                  "  template=rules/s1.xlsx  \n");
    machine.Write("etc/certledger.conf", "config = /etc/elsewhere.ini\nnonsense\n");
    const FileLocations found = machine.Resolve({{}, "/tmp/t.xlsx", {}, {}});

    EXPECT_EQ(found.settingsFile, machine.root.path / "user/certledger.conf");
    EXPECT_EQ(found.ledger.path, "/srv/ledgers/台账.xlsx");
    EXPECT_EQ(found.ledger.origin, PathOrigin::SettingsFile);
    EXPECT_EQ(found.templateFile.path, "/tmp/t.xlsx");
    EXPECT_EQ(found.templateFile.origin, PathOrigin::CommandLine);
    EXPECT_EQ(found.config.path, machine.root.path / "data/config.ini");
    EXPECT_EQ(found.config.origin, PathOrigin::InstalledDefault);

    fs::remove(machine.root.path / "user/certledger.conf");
    machine.Write("etc/certledger.conf", "template = rules/s1.xlsx\n");
    const FileLocations system = machine.Resolve();
    EXPECT_EQ(system.templateFile.path, machine.root.path / "etc/rules/s1.xlsx");  // beside the settings file
    EXPECT_EQ(system.templateFile.origin, PathOrigin::SettingsFile);
}

// A portable copy answers to the settings beside itself only: a trial run from a build folder on
// an installed station must not write into the station's ledger.
TEST(FileLocations, APortableCopyReadsOnlyTheSettingsFileBesideItself)
{
    Machine machine;
    machine.Write("program/config.ini", "");
    machine.Write("user/certledger.conf", "ledger = /srv/user/台账.xlsx\n");
    machine.Write("etc/certledger.conf", "ledger = /srv/shared/台账.xlsx\nduplicates = add\n");
    const fs::path program = machine.root.path / "program";
    FileLocations found = machine.Resolve();
    EXPECT_FALSE(found.settingsFile);
    EXPECT_EQ(found.ledger.path, program / LEDGER_NAME);
    EXPECT_EQ(found.ledger.origin, PathOrigin::ProgramFolder);
    EXPECT_FALSE(found.duplicatesAdded);

    machine.Write("program/certledger.conf", "ledger = trial/台账.xlsx\n");
    found = machine.Resolve();
    EXPECT_EQ(found.settingsFile, program / "certledger.conf");
    EXPECT_EQ(found.ledger.path, program / "trial/台账.xlsx");
    EXPECT_EQ(found.ledger.origin, PathOrigin::SettingsFile);
    EXPECT_EQ(found.config.path, program / "config.ini");
    EXPECT_EQ(found.config.origin, PathOrigin::ProgramFolder);
}

// Lines as administrators write them, and the value each gives.
TEST(FileLocations, SettingsLinesAreReadAsAdministratorsWriteThem)
{
    Machine machine;
    const fs::path home = machine.root.path / "home";
    struct Case {
        std::string lines;
        fs::path ledger;
    };
    const Case cases[] = {
        {"ledger = /srv/l.xlsx  # the shared one\n", "/srv/l.xlsx"},
        {"ledger = /srv/l.xlsx\t# the shared one\r\n", "/srv/l.xlsx"},
        {"ledger = /srv/no#1.xlsx\n", "/srv/no#1.xlsx"},  // no blank before it: part of the name
        {"ledger = \"/srv/my ledgers/l #2.xlsx\"  # quoted\n", "/srv/my ledgers/l #2.xlsx"},
        {"ledger = ~/台账.xlsx\n", home / "台账.xlsx"},
        {"ledger = \"~/My Documents/l.xlsx\"\n", home / "My Documents/l.xlsx"},
        {"ledger = ~\n", home},
        {"ledger = ledgers/l.xlsx\n", machine.root.path / "etc/ledgers/l.xlsx"},
        {"; an ini-style comment\n   # an indented one\nledger=/srv/l.xlsx\n", "/srv/l.xlsx"},
    };
    for (const Case& c : cases) {
        machine.Write("etc/certledger.conf", c.lines);
        const FileLocations found = machine.Resolve();
        EXPECT_EQ(found.ledger.path, c.ledger) << c.lines;
        EXPECT_EQ(found.ledger.settingsLine,
                  (machine.root.path / "etc/certledger.conf").string() + ":" + (c.lines.starts_with(";") ? "3" : "1"))
            << c.lines;
    }

    machine.Write("etc/certledger.conf", "proxy = http://op:s#cret@proxy.lab:3128  # the lab's\nnoproxy = '.lab'\n");
    const FileLocations found = machine.Resolve();
    EXPECT_EQ(found.network.proxy.proxy, "http://op:s#cret@proxy.lab:3128");
    EXPECT_EQ(found.network.proxy.noproxy, ".lab");
}

TEST(FileLocations, TheSettingsFileNamesTheNetworkAndWhereShowsItWithoutThePassword)
{
    Machine machine;
    machine.Write("etc/certledger.conf",
                  "cafile = roots/lab.pem\nproxy = http://op:s3cret@proxy.lab:3128\nnoproxy = .lab, 10.0.0.0/8\n");
    const FileLocations found = machine.Resolve();
    EXPECT_EQ(found.network.trust.cafile, (machine.root.path / "etc/roots/lab.pem").string());
    EXPECT_EQ(found.network.proxy.proxy, "http://op:s3cret@proxy.lab:3128");
    EXPECT_EQ(found.network.proxy.noproxy, ".lab, 10.0.0.0/8");
    const std::string described = DescribeLocations(found);
    const std::string settings = " (settings file " + (machine.root.path / "etc/certledger.conf").string() + ")\n";
    EXPECT_NE(described.find("\ncafile: " + found.network.trust.cafile + settings), std::string::npos) << described;
    EXPECT_NE(described.find("\nproxy: http://op:***@proxy.lab:3128" + settings), std::string::npos) << described;
    EXPECT_NE(described.find("\nnoproxy: .lab, 10.0.0.0/8" + settings), std::string::npos) << described;
    EXPECT_EQ(described.find("s3cret"), std::string::npos);
}

TEST(FileLocations, ASettingsLineItDoesNotUnderstandIsNamedWithItsLineNumber)
{
    struct Case {
        const char* contents;
        const char* expected;
    };
    const Case cases[] = {
        {"# ok\nledger /srv/x.xlsx\n", "certledger.conf:2: expected \"key = value\""},
        {"Ledger = /srv/x.xlsx\n", "certledger.conf:1: unknown key \"Ledger\""},
        {"ledger =\n", "certledger.conf:1: no path after \"ledger =\""},
        {"proxy =\n", "certledger.conf:1: no value after \"proxy =\""},
        {"ledger = # the share\n", "certledger.conf:1: no path after \"ledger =\""},
        {"ledger = \"/srv/x.xlsx\n", "certledger.conf:1: ledger: no closing \""},
        {"ledger = '/srv/x.xlsx' old\n", "certledger.conf:1: ledger: \"old\" after the quoted value"},
    };
    for (const Case& c : cases) {
        Machine machine;
        machine.Write("etc/certledger.conf", c.contents);
        EXPECT_NE(machine.ProblemResolving().find(c.expected), std::string::npos)
            << c.contents << " gave " << machine.ProblemResolving();
    }
}

TEST(FileLocations, ProblemsNameTheFileThatCannotBeUsed)
{
    Machine machine;
    const fs::path config = machine.Write("data/config.ini", "");
    const fs::path templateFile = machine.Write("data/s1.xlsx", "");
    const fs::path ledgerInDocs = machine.root.path / "docs" / LEDGER_NAME;
    const auto located = [](const fs::path& path, PathOrigin origin) { return LocatedPath{path, origin, {}}; };
    const auto cli = PathOrigin::CommandLine;
    struct Case {
        const char* name;
        FileLocations locations;
        const char* expected;  // empty: usable
    };
    const Case cases[] = {
        {"usable", {located(config, cli), located(templateFile, cli), located(ledgerInDocs, cli), {}, {}, false}, ""},
        {"no config",
         {located(machine.root.path / "none.ini", cli),
          located(templateFile, cli),
          located(ledgerInDocs, cli),
          {},
          {},
          false},
         "none.ini do not exist"},
        {"ledger folder missing",
         {located(config, cli),
          located(templateFile, cli),
          located(machine.root.path / "share/l.xlsx", cli),
          {},
          {},
          false},
         "share does not exist or cannot be written"},
        {"no ledger and no template",
         {located(config, cli), located(machine.root.path / "t.xlsx", cli), located(ledgerInDocs, cli), {}, {}, false},
         "t.xlsx does not exist either"},
        {"config is a folder",
         {located(machine.root.path / "data", cli),
          located(templateFile, cli),
          located(ledgerInDocs, cli),
          {},
          {},
          false},
         "data are a folder, not a file"},
        {"ledger is a folder",
         {located(config, cli), located(templateFile, cli), located(machine.root.path / "docs", cli), {}, {}, false},
         "docs is a folder; name the workbook in it, such as"},
        // A fresh account's documents folder is made at start, so its absence is no problem.
        {"default documents folder missing",
         {located(config, cli),
          located(templateFile, cli),
          located(machine.root.path / "Documents" / LEDGER_NAME, PathOrigin::InstalledDefault),
          {},
          {},
          false},
         ""},
    };
    for (const Case& c : cases) {
        const auto problems = LocationProblems(c.locations);
        if (*c.expected == '\0') {
            EXPECT_EQ(problems, std::vector<std::string>{}) << c.name;
        } else {
            ASSERT_EQ(problems.size(), 1u) << c.name;
            EXPECT_NE(problems[0].find(c.expected), std::string::npos) << c.name << ": " << problems[0];
        }
    }
    MakeDefaultLedgerFolder(cases[6].locations);
    EXPECT_TRUE(fs::is_directory(machine.root.path / "Documents"));
}

}  // namespace
