/*
 * Reads a file through stream buffer iterators, which skip no whitespace, and collects a folder's
 * direct entries, without descending, into a sorted set.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

std::string BytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}
