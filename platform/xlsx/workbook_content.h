// What an open workbook holds: its package as it was last read or saved, the parts that a write
// may change (the worksheets indexed by their rows, the small parts parsed), and the bookkeeping
// for saving and locking.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/xlsx/helper_thread.h"
#include "platform/xlsx/indexed_sheet.h"
#include "platform/xlsx/shared_strings.h"
#include "platform/xlsx/workbook.h"
#include "platform/xlsx/workbook_lock.h"
#include "platform/xlsx/xlsx_package.h"

struct Worksheet {
    Text name;
    std::string part;
    std::unique_ptr<IndexedSheet> model;
    bool changed = false;
    // The blocks of the part's data in the package as read, mapped by the workbook's helper.
    std::shared_future<std::optional<DeflateBlockMap>> storedBlocks{};
};

struct Workbook::Content {
    std::filesystem::path path;  // absolute; empty until a new workbook is first saved
    WorkbookLock lock;
    PartBytes packageBytes;
    pugi::xml_document contentTypes;
    pugi::xml_document workbookRelationships;
    std::string workbookRelationshipsPart;
    SharedStrings sharedStrings;
    std::vector<Worksheet> sheets;
    std::size_t activeSheet = 1;
    std::string calcChainPart;  // empty when the workbook has none
    bool dropCalcChain = false;
    bool saved = true;
    // Runs the work of opening that can go beside it, and the maps of the stored blocks; last, so
    // that it finishes them before what they read goes.
    HelperThread helper;
};

// Reads the parts of `content.packageBytes` into `content`; Unreadable, saying why, when it cannot.
WorkbookStatus LoadWorkbookContent(Workbook::Content& content);
struct NewPart {
    std::string name;
    std::string bytes;
};
// The parts of a new workbook with one empty worksheet "Sheet1", in package order.
std::vector<NewPart> NewWorkbookParts();
