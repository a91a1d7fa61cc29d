// Files as tests look at them: their whole bytes, and the names in a folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>

// The whole file; empty when it cannot be read.
std::string BytesOf(const std::filesystem::path& path);

// The names of the entries of `folder`.
std::set<std::string> NamesIn(const std::filesystem::path& folder);
