// What an open workbook holds: its package as it was last read or saved, the parts that a write
// may change (the worksheets indexed by their rows, the small parts parsed), and the bookkeeping
// for saving and locking.
#pragma once

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <pugixml.hpp>

#include "platform/xlsx/file_identity.h"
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
    // The workbook as its caller named it (absolute), which FullName shows; empty until a new
    // workbook is first saved.
    std::filesystem::path path;
    // The file itself: `path` with its links resolved once, at Open or SaveAs. It is locked, read
    // and replaced, so that every name of one file is one workbook.
    std::filesystem::path file;
    // What the file was when read or last saved here; a save finds it so or fails.
    std::optional<FileIdentity> identity;
    WorkbookLock lock;
    PartBytes packageBytes;
    pugi::xml_document contentTypes;
    pugi::xml_document workbookRelationships;
    std::string workbookRelationshipsPart;
    SharedStrings sharedStrings;
    // Set for a package read to check it whose shared-string table is stored byte for byte as in
    // the package it replaces: the table was not read again, and the one read before serves.
    bool sharedStringsAsReplaced = false;
    std::vector<Worksheet> sheets;
    std::size_t activeSheet = 1;
    std::string calcChainPart;  // empty when the workbook has none
    bool dropCalcChain = false;
    bool saved = true;
    // The last value written to each cell since the workbook was opened, by sheet, row and column:
    // what a save reads back from the package it made before the package replaces the file.
    std::map<std::tuple<std::size_t, std::int32_t, std::int32_t>, CellValue> written;
    // Set when memory ran out while a cell was written or the workbook saved: what it holds may
    // be half changed, so it is neither read nor saved again.
    std::optional<Text> unusable;
    // Runs the work of opening that can go beside it, and the maps of the stored blocks; last, so
    // that it finishes them before what they read goes.
    HelperThread helper;
};

// Reads the parts of `content.packageBytes` into `content`, handing work to `helper`; Unreadable,
// saying why, when it cannot. A workbook that stays open has the blocks of its large sheets'
// stored data mapped for its saves. A package read once to check it against `replaced`, the one
// it is to replace, has none mapped, and its shared-string table is not read again where it is
// stored byte for byte as there, where it was read already.
WorkbookStatus LoadWorkbookContent(Workbook::Content& content, HelperThread& helper,
                                   const ZipReader* replaced = nullptr);

struct NewPart {
    std::string name;
    std::string bytes;
};
// The parts of a new workbook with one empty worksheet "Sheet1", in package order.
std::vector<NewPart> NewWorkbookParts();
