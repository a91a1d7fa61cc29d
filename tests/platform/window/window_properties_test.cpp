/*
 * Exercises the data that windows carry under a string name or an atom: setting, reading, removing
 * and enumerating it. Each test makes a window of its own, so no property is left over from
 * another. The data are small numbers other than zero, because null is the answer for a property
 * that is not there. Enumeration mostly runs with a callback that removes what it is shown, which
 * the walk over the properties has to withstand.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "platform/text/text.h"
#include "tests/platform/window/scoped_window.h"

namespace {

TEST(WindowProperties, StringNamesIgnoreCaseAndAtomsOnlyMatchThemselves)
{
    ScopedWindow window;
    ASSERT_TRUE(SetPropW(window.handle, u"CertLedger.Ärger", Data(1)));
    // An atom is a small number passed in place of the name pointer, so it must be recognised
    // before anything reads it as a string.
    ASSERT_TRUE(SetPropW(window.handle, MAKEINTATOM(0x1234), Data(2)));
    struct Case {
        LPCWSTR name;
        HANDLE expected;
    };
    // The name cut short by one letter and the empty name show that whole names are compared, not
    // beginnings.
    const Case cases[] = {
        {u"CertLedger.Ärger", Data(1)},
        {u"certledger.ärger", Data(1)},
        {u"CERTLEDGER.ÄRGER", Data(1)},
        {u"CertLedger.Ärge", nullptr},
        {u"", nullptr},
        {MAKEINTATOM(0x1234), Data(2)},
        {MAKEINTATOM(0x1235), nullptr},
        {nullptr, nullptr},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(GetPropW(window.handle, cases[index].name), cases[index].expected) << "case " << index;
    EXPECT_FALSE(SetPropW(window.handle, nullptr, Data(3)));
    EXPECT_FALSE(SetPropW(0, u"Name", Data(3)));
}

TEST(WindowProperties, SettingAgainReplacesAndRemovingGivesTheData)
{
    ScopedWindow window;
    ASSERT_TRUE(SetPropW(window.handle, u"Slot", Data(1)));
    ASSERT_TRUE(SetPropW(window.handle, u"SLOT", Data(2)));
    EXPECT_EQ(GetPropW(window.handle, u"slot"), Data(2));
    std::vector<Text> names;
    EnumPropsExW(
        window.handle,
        [](HWND, LPWSTR name, HANDLE, ULONG_PTR names) -> BOOL {
            // The function pointer leaves no room for a capture, so the vector's address travels
            // through the parameter.
            reinterpret_cast<std::vector<Text>*>(names)->push_back(name);
            return 1;
        },
        reinterpret_cast<ULONG_PTR>(&names));
    EXPECT_EQ(names, std::vector<Text>{u"Slot"});  // one property, under its first spelling

    EXPECT_EQ(RemovePropW(window.handle, u"sLOT"), Data(2));
    EXPECT_EQ(GetPropW(window.handle, u"Slot"), nullptr);
    EXPECT_EQ(RemovePropW(window.handle, u"Slot"), nullptr);
    EXPECT_EQ(RemovePropW(window.handle, nullptr), nullptr);

    ASSERT_TRUE(SetPropW(window.handle, MAKEINTATOM(7), Data(3)));
    // Removing an atom that was not set must leave its neighbour alone.
    EXPECT_EQ(RemovePropW(window.handle, MAKEINTATOM(8)), nullptr);
    EXPECT_EQ(RemovePropW(window.handle, MAKEINTATOM(7)), Data(3));
}

struct Enumeration {
    std::vector<std::uintptr_t> data;  // as the callback saw them
    std::vector<bool> atoms;
    BOOL answer = 1;
};

// Removes each property as it is enumerated.
BOOL RemoveEach(HWND window, LPWSTR name, HANDLE data, ULONG_PTR parameter)
{
    auto& seen = *reinterpret_cast<Enumeration*>(parameter);
    // Recorded before the removal, so the list shows what the enumeration passed and in which
    // order.
    seen.data.push_back(reinterpret_cast<std::uintptr_t>(data));
    // Tests the pointer's value without following it, as an atom has no characters behind it.
    seen.atoms.push_back(IS_INTATOM(name));
    EXPECT_EQ(RemovePropW(window, name), data);
    return seen.answer;
}

TEST(WindowProperties, EnumerationLetsTheCallbackRemoveEveryProperty)
{
    ScopedWindow window;
    ASSERT_TRUE(SetPropW(window.handle, u"First", Data(1)));
    ASSERT_TRUE(SetPropW(window.handle, MAKEINTATOM(42), Data(2)));
    ASSERT_TRUE(SetPropW(window.handle, u"Third", Data(3)));

    Enumeration seen;
    // Neither 0 nor the usual 1, so the result shows that the callback's last answer is handed
    // through unchanged.
    seen.answer = 7;
    EXPECT_EQ(EnumPropsExW(window.handle, RemoveEach, reinterpret_cast<ULONG_PTR>(&seen)), 7);
    EXPECT_EQ(seen.data, (std::vector<std::uintptr_t>{1, 2, 3}));
    EXPECT_EQ(seen.atoms, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(EnumPropsExW(window.handle, RemoveEach, reinterpret_cast<ULONG_PTR>(&seen)), -1);  // none left
    EXPECT_EQ(EnumPropsExW(window.handle, nullptr, 0), -1);
}

TEST(WindowProperties, EnumerationStopsWhenTheCallbackSaysSo)
{
    ScopedWindow window;
    ASSERT_TRUE(SetPropW(window.handle, u"First", Data(1)));
    ASSERT_TRUE(SetPropW(window.handle, u"Second", Data(2)));
    Enumeration seen;
    // Zero ends the walk after the first call. That property has been removed by then, while the
    // second is still there.
    seen.answer = 0;
    EXPECT_EQ(EnumPropsExW(window.handle, RemoveEach, reinterpret_cast<ULONG_PTR>(&seen)), 0);
    EXPECT_EQ(seen.data, std::vector<std::uintptr_t>{1});
    EXPECT_EQ(GetPropW(window.handle, u"Second"), Data(2));
}

}  // namespace
