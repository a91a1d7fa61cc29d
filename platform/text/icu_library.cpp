#include "platform/text/icu_library.h"

#include <dlfcn.h>

#include <memory>

#include <unicode/uvernum.h>

// ICU's headers rename each function after the library's version (u_tolower becomes
// u_tolower_72): the name to look up is the renamed one.
#define ICU_SYMBOL_NAME(function) ICU_QUOTED(function)
#define ICU_QUOTED(name) #name

namespace {

// The library the headers were written for, by its versioned name, as the loader knows it.
constexpr const char* ICU_COMMON_LIBRARY = "libicuuc.so." U_ICU_VERSION_SHORT;

template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::unique_ptr<IcuLibrary> Load()
{
    // Kept loaded for the rest of the run: what was resolved from it stays in use.
    void* library = dlopen(ICU_COMMON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto loaded = std::make_unique<IcuLibrary>();
    if (Resolve(library, ICU_SYMBOL_NAME(u_tolower), loaded->toLower) &&
        Resolve(library, ICU_SYMBOL_NAME(ucnv_open), loaded->openConverter) &&
        Resolve(library, ICU_SYMBOL_NAME(ucnv_close), loaded->closeConverter) &&
        Resolve(library, ICU_SYMBOL_NAME(ucnv_toUChars), loaded->toUChars))
        return loaded;
    dlclose(library);
    return nullptr;
}

}  // namespace

const IcuLibrary* LoadedIcu()
{
    static const std::unique_ptr<IcuLibrary> loaded = Load();
    return loaded.get();
}
