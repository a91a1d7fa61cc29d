#include <algorithm>
#include <cstring>
#include <future>
#include <map>

#include "platform/xlsx/indexed_sheet.h"
#include "platform/xlsx/workbook_content.h"
#include "platform/xlsx/xlsx_xml.h"
#include "platform/xlsx/xml_scan.h"

namespace {

struct Relationship {
    std::string kind;
    std::string part;
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

WorkbookError Damaged(const std::string& why)
{
    return {WorkbookErrorKind::Unreadable, Utf8ToText(why)};
}

// Reads and parses one part; Unreadable when it is missing or not what it should be.
WorkbookStatus ReadXmlPart(const ZipReader& package, pugi::xml_document& document, const std::string& part,
                           const char* rootName)
{
    const WorkbookResult<PartBytes> bytes = package.Read(part);
    if (!bytes.Ok()) return bytes.Error();
    if (WorkbookStatus parsed = ParseXml(document, bytes.Value(), rootName); !parsed.Ok())
        return InContext(WorkbookErrorKind::Unreadable, "the part " + part + " is damaged: ", parsed.Error());
    return {};
}

Relationships ReadRelationships(const pugi::xml_document& document, std::string_view sourcePart)
{
    Relationships relationships;
    for (pugi::xml_node relationship : document.document_element().children("Relationship")) {
        if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
        relationships[relationship.attribute("Id").value()] = {
            std::string(RelationshipKind(relationship.attribute("Type").value())),
            ResolvePartName(sourcePart, relationship.attribute("Target").value())};
    }
    return relationships;
}

// The relationship id of a <sheet>, whatever prefix the relationships namespace was given.
std::string_view SheetRelationshipId(pugi::xml_node sheet)
{
    for (pugi::xml_attribute attribute : sheet.attributes()) {
        const std::string_view name = attribute.name();
        if (name.size() > 3 && name.ends_with(":id")) return attribute.value();
    }
    return {};
}

// The worksheet part `part`, indexed by its rows.
WorkbookResult<std::unique_ptr<IndexedSheet>> LoadSheet(const ZipReader& package, const std::string& part,
                                                        HelperThread& helper)
{
    WorkbookResult<PartBytes> xml = package.Read(part);
    if (!xml.Ok()) return xml.Error();
    auto sheet = std::make_unique<IndexedSheet>();
    if (WorkbookStatus indexed = sheet->Index(std::move(xml.Value()), helper); !indexed.Ok())
        return InContext(WorkbookErrorKind::Unreadable, "the part " + part + " is damaged: ", indexed.Error());
    return sheet;
}

WorkbookStatus LoadSharedStrings(const ZipReader& package, SharedStrings& table, const std::string& part)
{
    WorkbookResult<PartBytes> bytes = package.Read(part);
    if (!bytes.Ok()) return bytes.Error();
    if (WorkbookStatus read = table.Load(std::move(bytes.Value())); !read.Ok())
        return InContext(WorkbookErrorKind::Unreadable, "the part " + part + " is damaged: ", read.Error());
    return {};
}

const Relationship* FindKind(const Relationships& relationships, std::string_view kind)
{
    for (const auto& [id, relationship] : relationships)
        if (relationship.kind == kind) return &relationship;
    return nullptr;
}

// Sheets from this size have the blocks of their stored data mapped.
constexpr std::size_t MAPPED_SHEET_BYTES = std::size_t{1} << 20;

// The blocks of each large sheet's stored data are mapped by the helper while the workbook is read
// and written to: a save that leaves most of the sheet as it was then copies them rather than
// compressing the whole sheet again. The helper finishes before the package's bytes go.
void MapStoredBlocks(const ZipReader& package, std::vector<Worksheet>& sheets, HelperThread& helper)
{
    for (Worksheet& sheet : sheets)
        if (const std::optional<std::string_view> stored = package.DeflatedData(sheet.part);
            stored && sheet.model->Unchanged().size >= MAPPED_SHEET_BYTES)
            sheet.storedBlocks = helper.Run([data = *stored] { return MapDeflateBlocks(data); }).share();
}

// The parts that reading the workbook took: a calculation chain must be none of them, since a save
// removes the chain when a written cell loses its formula.
std::vector<std::string> PartsRead(const Workbook::Content& content, const std::string& workbookPart,
                                   const Relationships& relationships)
{
    std::vector<std::string> parts{"[Content_Types].xml", "_rels/.rels", workbookPart,
                                   content.workbookRelationshipsPart};
    if (const Relationship* table = FindKind(relationships, "sharedStrings")) parts.push_back(table->part);
    for (const Worksheet& sheet : content.sheets) parts.push_back(sheet.part);
    return parts;
}

// A part that a save may remove as the calculation chain must be one: its root element is
// <calcChain> (with any namespace prefix).
WorkbookStatus CheckCalcChain(const ZipReader& package, const std::string& part)
{
    const WorkbookResult<PartBytes> bytes = package.Read(part);
    if (!bytes.Ok()) return bytes.Error();
    bool malformed = false;
    std::optional<XmlTag> tag = NextXmlTag(bytes.Value(), 0, malformed);
    while (tag && tag->kind == XmlTagKind::Other) tag = NextXmlTag(bytes.Value(), tag->end, malformed);
    const std::string_view name = tag ? tag->name : std::string_view{};
    if (tag && tag->kind != XmlTagKind::End &&
        name.substr(name.find(':') == std::string_view::npos ? 0 : name.find(':') + 1) == "calcChain")
        return {};
    return Damaged("the part " + part + " that it names as its calculation chain is none");
}

}  // namespace

WorkbookStatus LoadWorkbookContent(Workbook::Content& content, HelperThread& helper, const ZipReader* replaced)
{
    const WorkbookResult<ZipReader> opened = ZipReader::Open(content.packageBytes);
    if (!opened.Ok()) return opened.Error();
    const ZipReader& package = opened.Value();

    pugi::xml_document packageRelationships;
    if (WorkbookStatus read = ReadXmlPart(package, content.contentTypes, "[Content_Types].xml", "Types"); !read.Ok())
        return read;
    if (WorkbookStatus read = ReadXmlPart(package, packageRelationships, "_rels/.rels", "Relationships"); !read.Ok())
        return read;
    const Relationships packageParts = ReadRelationships(packageRelationships, "");
    const Relationship* office = FindKind(packageParts, "officeDocument");
    if (office == nullptr) return Damaged("the package names no workbook part");
    const std::string workbookPart = office->part;
    pugi::xml_document workbook;
    content.workbookRelationshipsPart = RelationshipsPartOf(workbookPart);
    if (WorkbookStatus read = ReadXmlPart(package, workbook, workbookPart, "workbook"); !read.Ok()) return read;
    if (WorkbookStatus read =
            ReadXmlPart(package, content.workbookRelationships, content.workbookRelationshipsPart, "Relationships");
        !read.Ok())
        return read;
    const Relationships relationships = ReadRelationships(content.workbookRelationships, workbookPart);

    // The shared-string table is read beside the sheets, by the helper: on a large ledger each is
    // megabytes to inflate and index, and neither needs the other. Every way out of this function
    // waits for it, since it reads the package read here.
    std::future<WorkbookStatus> strings;
    const WaitAtExit stringsRead{strings};
    const Relationship* table = FindKind(relationships, "sharedStrings");
    content.sharedStringsAsReplaced = table && replaced && package.StoresAsIn(*replaced, table->part);
    if (table && !content.sharedStringsAsReplaced)
        strings = helper.Run([&package, &content, part = table->part] {
            return LoadSharedStrings(package, content.sharedStrings, part);
        });

    const std::size_t activeTab =
        workbook.document_element().child("bookViews").child("workbookView").attribute("activeTab").as_uint();
    std::size_t tab = 0;
    for (pugi::xml_node sheet : workbook.document_element().child("sheets").children("sheet")) {
        const auto relationship = relationships.find(SheetRelationshipId(sheet));
        if (relationship == relationships.end())
            return Damaged(std::string("the sheet ") + sheet.attribute("name").value() + " has no part");
        // The calculation chain is dropped when a written cell loses its formula; a sheet over it
        // would then name a part that is gone.
        if (relationship->second.kind == "calcChain")
            return Damaged(std::string("the sheet ") + sheet.attribute("name").value() +
                           " names the calculation chain as its part");
        if (relationship->second.kind == "worksheet") {
            // Two sheets over one part would each keep their own cells and save over each other.
            for (const auto& loaded : content.sheets)
                if (loaded.part == relationship->second.part)
                    return Damaged("its sheets " + TextToUtf8(loaded.name) + " and " + sheet.attribute("name").value() +
                                   " share the part " + loaded.part);
            WorkbookResult<std::unique_ptr<IndexedSheet>> model = LoadSheet(package, relationship->second.part, helper);
            if (!model.Ok()) return model.Error();
            content.sheets.push_back({Utf8ToText(sheet.attribute("name").value()), relationship->second.part,
                                      std::move(model.Value()), false});
            if (tab == activeTab) content.activeSheet = content.sheets.size();
        }
        ++tab;
    }
    if (strings.valid())
        if (WorkbookStatus read = strings.get(); !read.Ok()) return read;
    if (content.sheets.empty()) return Damaged("it has no worksheet");
    if (const std::size_t chains = std::count_if(relationships.begin(), relationships.end(),
                                                 [](const auto& entry) { return entry.second.kind == "calcChain"; });
        chains > 1)
        return Damaged("it names " + std::to_string(chains) + " calculation chains");
    if (const Relationship* chain = FindKind(relationships, "calcChain"); chain && package.Has(chain->part)) {
        const std::vector<std::string> partsRead = PartsRead(content, workbookPart, relationships);
        if (std::find(partsRead.begin(), partsRead.end(), chain->part) != partsRead.end())
            return Damaged("its calculation chain names the part " + chain->part + ", which holds something else");
        if (WorkbookStatus chainRead = CheckCalcChain(package, chain->part); !chainRead.Ok()) return chainRead;
        content.calcChainPart = chain->part;
    }
    if (!replaced) MapStoredBlocks(package, content.sheets, helper);
    return {};
}
