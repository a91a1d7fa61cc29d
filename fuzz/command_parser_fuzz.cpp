// The command parser on any text. Beyond "no crash": a parsed statement keeps within its limits,
// a refused one leaves no statement, and every reference an argument took is given back when
// the statement is freed. "@d", "@u", "@v", "@i", "@r" and "@b" in the input become the addresses
// of a registered dispatch object, unknown object, VARIANT and variables (LONGLONG, double,
// BSTR), so the byref and "as object" paths are reached.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "automation/automation.h"
#include "automation/command_parser_steps.h"

namespace {

// An object that only counts its references: the parser AddRefs what it places and the
// statement releases it.
class CountedDispatch final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        if (references == 0) std::abort();  // released more often than referenced
        return --references;
    }
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    ULONG references = 1;  // the harness's own
};

struct Registered {
    CountedDispatch dispatch;
    CountedDispatch unknown;
    VARIANT variant{};
    LONGLONG integer = 0;
    double real = 0;
    BSTR text = nullptr;

    Registered()
    {
        variant.vt = VT_BSTR;
        variant.bstrVal = SysAllocString(u"registered");
        text = SysAllocString(u"variable");
        RegisterAddress(static_cast<IDispatch*>(&dispatch), AddressKind::Dispatch);
        RegisterAddress(static_cast<IUnknown*>(&unknown), AddressKind::Unknown);
        RegisterAddress(&variant, AddressKind::Variant);
        RegisterAddress(&integer, AddressKind::Variable, VT_I8);
        RegisterAddress(&real, AddressKind::Variable, VT_R8);
        RegisterAddress(&text, AddressKind::Variable, VT_BSTR);
    }

    std::string AddressFor(char name) const
    {
        const void* address = nullptr;
        switch (name) {
            case 'd':
                address = static_cast<const IDispatch*>(&dispatch);
                break;
            case 'u':
                address = static_cast<const IUnknown*>(&unknown);
                break;
            case 'v':
                address = &variant;
                break;
            case 'i':
                address = &integer;
                break;
            case 'r':
                address = &real;
                break;
            case 'b':
                address = &text;
                break;
            default:
                return {};
        }
        return std::to_string(reinterpret_cast<std::uintptr_t>(address));
    }
};

Registered& Objects()
{
    static Registered objects;
    return objects;
}

std::string WithAddresses(std::string_view input)
{
    std::string out;
    for (std::size_t at = 0; at < input.size(); ++at) {
        if (input[at] == '@' && at + 1 < input.size()) {
            const std::string address = Objects().AddressFor(input[at + 1]);
            if (!address.empty()) {
                out += address;
                ++at;
                continue;
            }
        }
        out += input[at];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = WithAddresses(std::string_view(reinterpret_cast<const char*>(data), size));
    const Text command = Utf8ToText(input);

    CommandStatement* statement = reinterpret_cast<CommandStatement*>(1);
    const HRESULT hr = ParseCommand(command, &statement);
    if (FAILED(hr) != (statement == nullptr)) std::abort();
    if (statement != nullptr) {
        if (statement->componentCount < 1 || statement->componentCount > MAX_PATH_COMPONENTS) std::abort();
        for (std::int32_t component = 1; component <= statement->componentCount; ++component) {
            if (statement->memberName[component] == nullptr) std::abort();
            const std::int32_t count = statement->argumentCount[component];
            if (count < 0 || count > MAX_ARGUMENTS) std::abort();
            const VARIANT* arguments = ArgumentsOf(statement, component);
            for (std::int32_t i = 0; i < count; ++i)
                if (arguments[i].vt == VT_BSTR && arguments[i].bstrVal == nullptr) std::abort();
        }
    }
    FreeCommandStatement(statement);
    if (Objects().dispatch.references != 1 || Objects().unknown.references != 1) std::abort();

    // The escapes alone, on the raw text: decoding never grows it.
    Text escaped = command;
    DecodeStringEscapes(escaped);
    if (escaped.size() > command.size()) std::abort();
    return 0;
}
