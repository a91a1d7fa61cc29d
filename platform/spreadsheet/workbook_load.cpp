#include <cstring>
#include <map>
#include <optional>

#include "platform/spreadsheet/workbook_content.h"
#include "platform/spreadsheet/xlsx_xml.h"

namespace {

struct Relationship {
    std::string kind;
    std::string part;
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

class PartReader {
public:
    explicit PartReader(const ZipReader& package) : package_(package) {}

    // Reads and parses one part; false with `failure` set when it is missing or not what it should be.
    bool ReadXml(pugi::xml_document& document, const std::string& part, const char* rootName)
    {
        const std::optional<std::string> bytes = package_.Read(part, failure);
        if (!bytes) return false;
        if (std::string why = ParseXml(document, *bytes, rootName); !why.empty()) {
            failure = "the part " + part + " is damaged: " + why;
            return false;
        }
        return true;
    }
    std::optional<std::string> Read(const std::string& part) { return package_.Read(part, failure); }
    bool Has(const std::string& part) const { return package_.Has(part); }

    std::string failure;

private:
    const ZipReader& package_;
};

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

const Relationship* FindKind(const Relationships& relationships, std::string_view kind)
{
    for (const auto& [id, relationship] : relationships)
        if (relationship.kind == kind) return &relationship;
    return nullptr;
}

}  // namespace

std::string LoadWorkbookContent(Workbook::Content& content)
{
    std::string failure;
    const std::optional<ZipReader> package = ZipReader::Open(content.packageBytes, failure);
    if (!package) return failure;
    PartReader parts(*package);

    pugi::xml_document packageRelationships;
    if (!parts.ReadXml(content.contentTypes, "[Content_Types].xml", "Types") ||
        !parts.ReadXml(packageRelationships, "_rels/.rels", "Relationships"))
        return parts.failure;
    const Relationships packageParts = ReadRelationships(packageRelationships, "");
    const Relationship* office = FindKind(packageParts, "officeDocument");
    if (office == nullptr) return "the package names no workbook part";
    const std::string workbookPart = office->part;
    pugi::xml_document workbook;
    content.workbookRelationshipsPart = RelationshipsPartOf(workbookPart);
    if (!parts.ReadXml(workbook, workbookPart, "workbook") ||
        !parts.ReadXml(content.workbookRelationships, content.workbookRelationshipsPart, "Relationships"))
        return parts.failure;
    const Relationships relationships = ReadRelationships(content.workbookRelationships, workbookPart);

    if (const Relationship* strings = FindKind(relationships, "sharedStrings")) {
        pugi::xml_document table;
        if (!parts.ReadXml(table, strings->part, "sst")) return parts.failure;
        for (pugi::xml_node item : table.document_element().children("si"))
            content.sharedStrings.push_back(StringItemText(item));
    }
    if (const Relationship* chain = FindKind(relationships, "calcChain"); chain && parts.Has(chain->part))
        content.calcChainPart = chain->part;

    const std::size_t activeTab =
        workbook.document_element().child("bookViews").child("workbookView").attribute("activeTab").as_uint();
    std::size_t tab = 0;
    for (pugi::xml_node sheet : workbook.document_element().child("sheets").children("sheet")) {
        const auto relationship = relationships.find(SheetRelationshipId(sheet));
        if (relationship == relationships.end())
            return std::string("the sheet ") + sheet.attribute("name").value() + " has no part";
        if (relationship->second.kind == "worksheet") {
            Worksheet worksheet{Utf8ToText(sheet.attribute("name").value()), relationship->second.part, {}, false};
            const std::optional<std::string> xml = parts.Read(worksheet.part);
            if (!xml) return parts.failure;
            if (std::string why = worksheet.document.Load(*xml); !why.empty())
                return "the part " + worksheet.part + " is damaged: " + why;
            content.sheets.push_back(std::move(worksheet));
            if (tab == activeTab) content.activeSheet = content.sheets.size();
        }
        ++tab;
    }
    if (content.sheets.empty()) return "it has no worksheet";
    return {};
}
