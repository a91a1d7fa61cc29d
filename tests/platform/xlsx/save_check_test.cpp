// A save opens the package it made before that package replaces the workbook: a fault anywhere
// between the cells and the bytes fails the save and leaves the old file. Faults are made here by
// standing in for libdeflate's compression and checksum, as a damaged library or memory would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/xlsx/workbook.h"
#include "tests/support/files.h"
#include "tests/support/python_workbooks.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Fault {
    None,
    // The bytes compressed, and their checksum, say "lost" where the cell said "kept": the package
    // is whole, but a cell reads otherwise than it was written.
    ChangedText,
    // A byte of the compressed stream is changed: a part of the package no longer loads.
    DamagedStream,
};
Fault fault = Fault::None;

// `bytes` as the fault has them seen.
std::string Seen(const void* bytes, std::size_t size)
{
    std::string seen(static_cast<const char*>(bytes), size);
    for (std::size_t at = seen.find("kept"); at != std::string::npos; at = seen.find("kept", at))
        seen.replace(at, 4, "lost");
    return seen;
}

template <typename Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" std::size_t libdeflate_deflate_compress(struct libdeflate_compressor* compressor, const void* in,
                                                   std::size_t size, void* out, std::size_t room)
{
    using Compress = std::size_t (*)(libdeflate_compressor*, const void*, std::size_t, void*, std::size_t);
    static const auto real = Real<Compress>("libdeflate_deflate_compress");
    if (fault == Fault::None) return real(compressor, in, size, out, room);
    if (fault == Fault::ChangedText) {
        const std::string seen = Seen(in, size);
        return real(compressor, seen.data(), size, out, room);
    }
    const std::size_t written = real(compressor, in, size, out, room);
    if (written > 0) static_cast<unsigned char*>(out)[written / 2] ^= 0x5A;
    return written;
}

extern "C" std::uint32_t libdeflate_crc32(std::uint32_t crc, const void* bytes, std::size_t size)
{
    using Checksum = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);
    static const auto real = Real<Checksum>("libdeflate_crc32");
    if (fault != Fault::ChangedText || bytes == nullptr) return real(crc, bytes, size);
    const std::string seen = Seen(bytes, size);
    return real(crc, seen.data(), size);
}

namespace {

TEST(SaveCheck, APackageThatDoesNotReadBackAsWrittenIsNotSaved)
{
    const struct {
        const char* name;
        Fault fault;
        const char* saying;
    } cases[] = {
        {"a cell reads otherwise", Fault::ChangedText, "does not read back as written"},
        {"a part does not load", Fault::DamagedStream, "xl/worksheets/sheet1.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const auto path = MakeStyledWorkbook(dir);
        const std::string before = BytesOf(path);
        auto opened = Workbook::Open(path);
        ASSERT_TRUE(opened.Ok());
        Workbook& book = opened.Value();
        ASSERT_TRUE(book.WriteCell(1, 9, 2, TextCell(u"kept")).Ok());

        fault = c.fault;
        const WorkbookStatus saved = book.Save();
        fault = Fault::None;

        ASSERT_FALSE(saved.Ok());
        EXPECT_EQ(saved.Error().kind, WorkbookErrorKind::WriteFailed);
        const std::string message = TextToUtf8(saved.Error().message);
        EXPECT_NE(message.find(c.saying), std::string::npos) << message;
        EXPECT_EQ(BytesOf(path), before);
        // The workbook stays open with its change, and saves once the fault is gone.
        ASSERT_TRUE(book.Save().Ok());
        EXPECT_EQ(CellsReadByOpenpyxl(dir, path, 9, 9, 2), nlohmann::json::parse(R"([[null, "kept"]])"));
    }
}

}  // namespace
