#include "host/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

ScriptStep Key(DosKey key) {
    ScriptStep s;
    s.kind = StepKind::Key;
    s.key = key;
    return s;
}

ScriptStep Wait(uint64_t ns) {
    ScriptStep s;
    s.kind = StepKind::Wait;
    s.waitNs = ns;
    return s;
}

ScriptStep Shot(std::string file) {
    ScriptStep s;
    s.kind = StepKind::Shot;
    s.file = std::move(file);
    return s;
}

ScriptStep Mouse(int32_t x, int32_t y) {
    ScriptStep s;
    s.kind = StepKind::MouseMove;
    s.hasPosition = true;
    s.x = x;
    s.y = y;
    return s;
}

ScriptStep Click() {
    ScriptStep s;
    s.kind = StepKind::Click;
    return s;
}

ScriptStep ClickAt(int32_t x, int32_t y) {
    ScriptStep s = Mouse(x, y);
    s.kind = StepKind::Click;
    return s;
}

struct GoodCase {
    const char* name;
    const char* script;
    std::vector<ScriptStep> steps;
};

class GoodScript : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodScript, ParsesIntoSteps) {
    const KeyScriptResult result = ParseKeyScript(GetParam().script);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    KeyScript, GoodScript,
    testing::Values(
        GoodCase{"Empty", "", {}},
        GoodCase{"CharacterKeys",
                 "enter,esc,space,tab,backspace",
                 {Key(CharacterKey(13)), Key(CharacterKey(27)), Key(CharacterKey(32)),
                  Key(CharacterKey(9)), Key(CharacterKey(8))}},
        GoodCase{
            "CursorKeysAreExtended",
            "up,left,right,down,home,end,pgup,pgdn",
            {Key(ExtendedKey(pc::ScanCode::Up)), Key(ExtendedKey(pc::ScanCode::Left)),
             Key(ExtendedKey(pc::ScanCode::Right)), Key(ExtendedKey(pc::ScanCode::Down)),
             Key(ExtendedKey(pc::ScanCode::Home)), Key(ExtendedKey(pc::ScanCode::End)),
             Key(ExtendedKey(pc::ScanCode::PageUp)), Key(ExtendedKey(pc::ScanCode::PageDown))}},
        GoodCase{"FunctionKeys",
                 "f1,f10,f11,f12",
                 {Key(ExtendedKey(pc::ScanCode::F1)), Key(ExtendedKey(pc::ScanCode::F10)),
                  Key(ExtendedKey(pc::ScanCode::F11)), Key(ExtendedKey(pc::ScanCode::F12))}},
        // Single characters are themselves, case and all; "f" alone is a character, not a
        // function key.
        GoodCase{"PrintableCharacters",
                 "a,Z,0,~,!,f,:",
                 {Key(CharacterKey('a')), Key(CharacterKey('Z')), Key(CharacterKey('0')),
                  Key(CharacterKey('~')), Key(CharacterKey('!')), Key(CharacterKey('f')),
                  Key(CharacterKey(':'))}},
        GoodCase{"Waits",
                 "wait:500ms,wait:2s,wait:0ms",
                 {Wait(500'000'000), Wait(2'000'000'000), Wait(0)}},
        GoodCase{"Shot", "shot:menu.png", {Shot("menu.png")}},
        // The comma inside mouse:X,Y and click:X,Y belongs to the step.
        GoodCase{"MouseAndClicks",
                 "mouse:320,240,click,click:10,20,enter",
                 {Mouse(320, 240), Click(), ClickAt(10, 20), Key(CharacterKey(13))}},
        GoodCase{"ClickAtEndOfScript", "click:0,479", {ClickAt(0, 479)}},
        GoodCase{"WaitsOfADayEachBetweenKeys",
                 "wait:86400s,enter,wait:86399s,wait:1000ms",
                 {Wait(86'400'000'000'000), Key(CharacterKey(13)), Wait(86'399'000'000'000),
                  Wait(1'000'000'000)}},
        GoodCase{
            "ReadmeExample",
            "enter,enter,wait:2s,right,enter,esc",
            {Key(CharacterKey(13)), Key(CharacterKey(13)), Wait(2'000'000'000),
             Key(ExtendedKey(pc::ScanCode::Right)), Key(CharacterKey(13)), Key(CharacterKey(27))}}),
    [](const testing::TestParamInfo<GoodCase>& info) { return info.param.name; });

struct BadCase {
    const char* name;
    const char* script;
    const char* badToken;  // null: the message need not quote a token (an empty one)
};

class BadScript : public testing::TestWithParam<BadCase> {};

TEST_P(BadScript, IsRefusedNamingTheToken) {
    const KeyScriptResult result = ParseKeyScript(GetParam().script);
    ASSERT_NE(result.error, "");
    if (GetParam().badToken != nullptr) {
        EXPECT_NE(result.error.find("'" + std::string(GetParam().badToken) + "'"),
                  std::string::npos)
            << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyScript, BadScript,
    testing::Values(BadCase{"UnknownName", "enter,return,esc", "return"},
                    BadCase{"NamesAreLowerCase", "ENTER", "ENTER"}, BadCase{"NoF13", "f13", "f13"},
                    BadCase{"WaitWithoutUnit", "wait:500", "wait:500"},
                    BadCase{"WaitWithBadUnit", "wait:2min", "wait:2min"},
                    BadCase{"WaitNegative", "wait:-1s", "wait:-1s"},
                    BadCase{"WaitEmpty", "wait:", "wait:"},
                    BadCase{"ShotWithoutFile", "shot:", "shot:"},
                    BadCase{"MouseWithoutY", "mouse:10", "mouse:10"},
                    BadCase{"MouseWithWord", "mouse:10,enter", "mouse:10"},
                    BadCase{"MouseNegative", "mouse:-1,5", "mouse:-1,5"},
                    BadCase{"SpaceIsNotPrintableToken", " ", " "},
                    BadCase{"WaitOverADay", "wait:86401s", "wait:86401s"},
                    BadCase{"WaitThatWrapsTheClock", "wait:18446744073s", "wait:18446744073s"},
                    BadCase{"WaitsInARowOverADay", "enter,wait:86400s,wait:1ms", "wait:1ms"},
                    BadCase{"EmptyToken", "enter,,esc", nullptr},
                    BadCase{"TrailingComma", "enter,", nullptr}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

}  // namespace
}  // namespace host
