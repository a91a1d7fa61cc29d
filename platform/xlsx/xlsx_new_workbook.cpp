/*
 * Supplies the parts of an empty workbook with one sheet as fixed XML texts. The parts refer to
 * each other by name and by relationship id: the package relationships lead to the workbook, and
 * the workbook's own relationships lead to its sheet and its styles. A part that is renamed or
 * added therefore has to be changed in the content types and in the relationships as well.
 */
#include "platform/xlsx/workbook_content.h"

namespace {

constexpr const char* DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* MAIN_NAMESPACE = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace bound to the prefix "r", and as the stem of each relationship
// type, to which "/worksheet" or "/styles" is added.
constexpr const char* RELATIONSHIP_TYPES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string Xml(const std::string& body)
{
    // An XML declaration has to be the very first thing in a part, so nothing may be put before
    // it.
    return DECLARATION + body;
}

}  // namespace

std::vector<NewPart> NewWorkbookParts()
{
    // These are strings rather than character pointers so that they can be joined to the literals
    // below with +.
    const std::string types = RELATIONSHIP_TYPES;
    const std::string main = MAIN_NAMESPACE;
    // Ends in a point on purpose: "worksheet+xml" and the other endings complete it.
    const std::string contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    // Names in the content types start with a slash, the part names here do not, and relationship
    // targets are relative to the folder of the part they belong to. The id "rId1" occurs in two
    // relationship parts without clashing, since ids count only within their own part; the sheet's
    // r:id is looked up in the workbook's. Each count in the styles must match the elements
    // listed, and the ids there are positions counted from 0.
    return {
        {"[Content_Types].xml",
         Xml("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
             contentType +
             "sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
             contentType +
             "worksheet+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" ContentType=\"" +
             contentType +
             "styles+xml\"/>"
             "</Types>")},
        {"_rels/.rels", Xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" +
                            types +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                            "</Relationships>")},
        {"xl/workbook.xml", Xml("<workbook xmlns=\"" + main + "\" xmlns:r=\"" + types +
                                "\">"
                                "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
                                "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                                "</workbook>")},
        {"xl/_rels/workbook.xml.rels",
         Xml("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             types +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             types +
             "/styles\" Target=\"styles.xml\"/>"
             "</Relationships>")},
        {"xl/styles.xml",
         Xml("<styleSheet xmlns=\"" + main +
             "\">"
             "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
             "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>")},
        {"xl/worksheets/sheet1.xml", Xml("<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + types +
                                         "\">"
                                         "<dimension ref=\"A1\"/><sheetData/></worksheet>")},
    };
}
