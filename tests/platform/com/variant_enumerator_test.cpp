#include "platform/com/variant_enumerator.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/com/interface_ref.h"
#include "platform/com/oleauto.h"
#include "tests/support/variant_values.h"

namespace {

// What one item reads as, for comparing whole batches: "1", "two", ...
std::string Shown(const VARIANT& item)
{
    if (item.vt == VT_I4) return std::to_string(item.lVal);
    if (item.vt == VT_BSTR) return TextToUtf8(Text(item.bstrVal, SysStringLen(item.bstrVal)));
    return "?";
}

struct Step {
    enum Kind { Next, Skip, Reset, Clone } kind;
    ULONG count;
    HRESULT hr;
    std::vector<std::string> items;  // what Next gives
};

// Runs the steps on one enumerator; after a Clone step the clone carries on and the original is
// let go, so a clone is shown to start where its original stood.
void Walk(IEnumVARIANT* start, const std::vector<Step>& steps)
{
    start->AddRef();
    InterfaceRef<IEnumVARIANT> enumerator(start);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (step.kind) {
            case Step::Next: {
                std::vector<VARIANT> items(step.count);
                ULONG fetched = 99;
                EXPECT_EQ(enumerator->Next(step.count, items.data(), &fetched), step.hr);
                std::vector<std::string> shown;
                for (ULONG k = 0; k < fetched && k < step.count; ++k) {
                    shown.push_back(Shown(items[k]));
                    VariantClear(&items[k]);
                }
                EXPECT_EQ(shown, step.items);
                break;
            }
            case Step::Skip:
                EXPECT_EQ(enumerator->Skip(step.count), step.hr);
                break;
            case Step::Reset:
                EXPECT_EQ(enumerator->Reset(), step.hr);
                break;
            case Step::Clone: {
                InterfaceRef<IEnumVARIANT> clone;
                EXPECT_EQ(enumerator->Clone(clone.Receive()), step.hr);
                enumerator = std::move(clone);
                break;
            }
        }
    }
}

TEST(VariantEnumerator, WalksItsItemsAndSaysWhenTheyRunOut)
{
    std::array<VARIANT, 3> items = {I4Value(1), TextValue(u"two"), I4Value(3)};
    IEnumVARIANT* enumerator = NewVariantEnumerator(items);
    for (VARIANT& item : items) VariantClear(&item);  // the enumerator has copies of its own
    ASSERT_NE(enumerator, nullptr);

    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"one at a time to the end",
         {{Step::Next, 1, S_OK, {"1"}},
          {Step::Next, 1, S_OK, {"two"}},
          {Step::Next, 1, S_OK, {"3"}},
          {Step::Next, 1, S_FALSE, {}},
          {Step::Next, 2, S_FALSE, {}}}},
        {"a batch larger than what is left", {{Step::Next, 2, S_OK, {"1", "two"}}, {Step::Next, 2, S_FALSE, {"3"}}}},
        {"skipping",
         {{Step::Skip, 2, S_OK, {}},
          {Step::Next, 1, S_OK, {"3"}},
          {Step::Skip, 1, S_FALSE, {}},
          {Step::Reset, 0, S_OK, {}},
          {Step::Skip, 5, S_FALSE, {}},
          {Step::Next, 1, S_FALSE, {}}}},
        {"reset starts again",
         {{Step::Next, 3, S_OK, {"1", "two", "3"}}, {Step::Reset, 0, S_OK, {}}, {Step::Next, 1, S_OK, {"1"}}}},
        {"a clone starts where its original stood",
         {{Step::Next, 1, S_OK, {"1"}},
          {Step::Clone, 0, S_OK, {}},
          {Step::Next, 5, S_FALSE, {"two", "3"}},
          {Step::Reset, 0, S_OK, {}},
          {Step::Next, 1, S_OK, {"1"}}}},
        {"nothing asked for", {{Step::Next, 0, S_OK, {}}, {Step::Skip, 0, S_OK, {}}, {Step::Next, 1, S_OK, {"1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(enumerator->Reset(), S_OK);
        Walk(enumerator, c.steps);
    }
    EXPECT_EQ(enumerator->Release(), 0u);
}

TEST(VariantEnumerator, AnEmptyListEndsAtOnce)
{
    IEnumVARIANT* enumerator = NewVariantEnumerator({});
    ASSERT_NE(enumerator, nullptr);
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 99;
    EXPECT_EQ(enumerator->Next(1, &item, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(item.vt, VT_EMPTY);
    EXPECT_EQ(enumerator->Next(1, &item, nullptr), S_FALSE);
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);
    InterfaceRef<IUnknown> unknown;
    EXPECT_EQ(enumerator->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()), S_OK);
    EXPECT_EQ(enumerator->QueryInterface(IID_IDispatch, unknown.ReceiveVoid()), E_NOINTERFACE);
    unknown.Reset();
    EXPECT_EQ(enumerator->Release(), 0u);
}

// An object item that counts its references.
class Item final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    ULONG references = 1;
};

TEST(VariantEnumerator, KeepsItsOwnReferencesAndCopiesOfReferencedValues)
{
    Item object;
    LONG referenced = 5;
    std::array<VARIANT, 2> items{};
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = &object;
    items[1].vt = VT_BYREF | VT_I4;
    items[1].plVal = &referenced;
    IEnumVARIANT* enumerator = NewVariantEnumerator(items);
    ASSERT_NE(enumerator, nullptr);
    EXPECT_EQ(object.references, 2u);
    referenced = 6;  // the enumerator took the value, not the variable

    std::array<VARIANT, 2> fetched{};
    ASSERT_EQ(enumerator->Next(2, fetched.data(), nullptr), S_OK);
    EXPECT_EQ(fetched[0].vt, VT_UNKNOWN);
    EXPECT_EQ(fetched[0].punkVal, &object);
    EXPECT_EQ(object.references, 3u);  // each item handed out carries a reference of its own
    EXPECT_EQ(fetched[1].vt, VT_I4);
    EXPECT_EQ(fetched[1].lVal, 5);
    VariantClear(&fetched[0]);
    EXPECT_EQ(enumerator->Release(), 0u);
    EXPECT_EQ(object.references, 1u);

    items[0].vt = 0x7F;  // no VARIANT type at all
    EXPECT_EQ(NewVariantEnumerator(items), nullptr);
}

}  // namespace
