// The option list: style choice, and each control changing its row's value within range by mouse.
#include "ui_fixture.h"

namespace {

std::vector<std::string> names(int n, const char* last = nullptr) {
  std::vector<std::string> c;
  for (int i = 0; i < n; ++i) c.push_back(std::to_string(i * 10) + "%");
  if (last && n > 0) c.back() = last;
  return c;
}

// One list at x = 100u, y = 200u, 1000u wide, pitch 64: value column 668u .. 1048u, rows 58u high.
struct OptionList : UiKit {
  std::vector<int> calls;
  int value = 0;
  OptionRow row(std::vector<std::string> choices, bool enabled = true) {
    OptionRow r;
    r.label = "Row";
    r.choices = std::move(choices);
    r.value = value;
    r.enabled = enabled;
    r.onChange = [this](int v) {
      calls.push_back(v);
      value = v;
    };
    return r;
  }
  // Draws the one-row list for one frame with the mouse at (mx, my) in units; the row's value is rebuilt
  // from `value` as screens do every frame.
  bool frame(std::vector<std::string> choices, float mx, float my, bool click, bool down = false) {
    moveTo(mx * u(), my * u());
    mouseClicked = click;
    mouseDown = down || click;
    std::vector<OptionRow> rows{row(std::move(choices))};
    bool changed = optionList(rows, 100 * u(), 200 * u(), 1000 * u(), 64);
    nextFrame();
    return changed;
  }
};

}  // namespace

TEST_F(OptionList, StyleFollowsTheChoicesAlone) {
  struct Case {
    std::vector<std::string> choices;
    bool enabled;
    OptionStyle style;
  } cases[] = {
      {{"Off", "On"}, true, OptionStyle::Toggle},
      {{"On", "Off"}, true, OptionStyle::Segments},
      {{"off", "on"}, true, OptionStyle::Segments},
      {{"Off", "On"}, false, OptionStyle::Disabled},
      {names(11), true, OptionStyle::Slider},
      {names(11, "Max"), true, OptionStyle::Arrows},
      {names(10, "100%"), true, OptionStyle::Arrows},
      {{"Low", "Mid", "High", "Ultra", "Max"}, true, OptionStyle::Segments},
      // At the 19u choice size a character is 9.5u: six fit a fifth of 380u with 14u to spare, seven do not.
      {{"A", "B", "C", "D", "SIXSIX"}, true, OptionStyle::Segments},
      {{"A", "B", "C", "D", "SEVENSE"}, true, OptionStyle::Arrows},
      {{"1", "2", "3", "4", "5", "6"}, true, OptionStyle::Arrows},
  };
  for (int h : {720, 1080, 1600})
    for (auto& c : cases) {
      window(h * 2, h);
      EXPECT_EQ(optionStyle(row(c.choices, c.enabled), 64), c.style) << h << " " << c.choices.back();
    }
}

TEST_F(OptionList, RowsAreLaidOutAtThePitchInUnits) {
  for (int h : {540, 1080, 2160}) {
    window(h * 16 / 9, h);
    std::vector<OptionRow> rows{row({"Off", "On"}), row({"Off", "On"}), row({"Off", "On"})};
    hoveredOption = nullptr;
    rows[2].label = "Third";
    moveTo(500 * u(), (200 + 128 + 1) * u());  // just inside the third row
    optionList(rows, 100 * u(), 200 * u(), 1000 * u(), 64);
    ASSERT_NE(hoveredOption, nullptr) << h;
    EXPECT_STREQ(hoveredOption, "Third");
    hoveredOption = nullptr;
    moveTo(500 * u(), (200 + 128 + 58 + 1) * u());  // the 6u gap below it
    optionList(rows, 100 * u(), 200 * u(), 1000 * u(), 64);
    EXPECT_EQ(hoveredOption, nullptr) << h;
    nextFrame();
  }
  EXPECT_FALSE(optionList({}, 0, 0, 100, 64));
  EXPECT_EQ(vertexCount(), 0u);
}

TEST_F(OptionList, ToggleFlipsOnAClickAnywhereOnTheRow) {
  EXPECT_FALSE(frame({"Off", "On"}, 300, 220, false));
  EXPECT_TRUE(frame({"Off", "On"}, 300, 220, true));
  EXPECT_TRUE(frame({"Off", "On"}, 1000, 250, true));
  EXPECT_EQ(calls, (std::vector<int>{1, 0}));
  value = 5;  // out of range: drawn as on, a click turns it off
  EXPECT_TRUE(frame({"Off", "On"}, 300, 220, true));
  EXPECT_EQ(calls.back(), 0);
  EXPECT_FALSE(frame({"Off", "On"}, 300, 290, true));  // below the row
}

TEST_F(OptionList, SliderJumpsToTheClickedStepAndFollowsADrag) {
  for (int h : {720, 1080}) {
    window(h * 16 / 9, h);
    calls.clear();
    value = 0;
    const float L0 = 668, L = 294;
    EXPECT_TRUE(frame(names(11), L0 + 0.31f * L, 230, true));
    EXPECT_EQ(value, 3);
    EXPECT_NE(sliderDrag, 0u);
    // Held and dragged past the right end, off the row: clamps to 10.
    EXPECT_TRUE(frame(names(11), L0 + 2 * L, 600, false, true));
    EXPECT_EQ(value, 10);
    EXPECT_FALSE(frame(names(11), L0 + 3 * L, 700, false, true));  // already 10: nothing sent
    EXPECT_TRUE(frame(names(11), L0 - 500, 700, false, true));
    EXPECT_EQ(value, 0);
    // Released: the drag ends; moving with the button up changes nothing.
    EXPECT_FALSE(frame(names(11), L0 + 0.5f * L, 230, false, false));
    EXPECT_EQ(sliderDrag, 0u);
    EXPECT_EQ(calls, (std::vector<int>{3, 10, 0}));
    // The value shown is the row's, clamped: a click on the current step sends nothing.
    value = 42;
    EXPECT_FALSE(frame(names(11), L0 + L, 230, true));
    frame(names(11), 0, 0, false);
  }
}

TEST_F(OptionList, SegmentsSelectTheClickedCell) {
  std::vector<std::string> c{"Low", "Mid", "High", "Ultra"};
  const float L0 = 668, sw = 95, cy = 209;
  EXPECT_TRUE(frame(c, L0 + 2 * sw + 5, cy + 5, true));
  EXPECT_EQ(value, 2);
  EXPECT_FALSE(frame(c, L0 + 2 * sw + 5, cy + 5, true));  // the chosen cell: nothing
  EXPECT_FALSE(frame(c, L0 + 3 * sw - 2, cy + 5, true));  // the 3u gap between cells
  EXPECT_TRUE(frame(c, L0 + 3 * sw + 1, cy + 39, true));
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
  value = -4;  // drawn as the first cell
  EXPECT_FALSE(frame(c, L0 + 5, cy + 5, true));
}

TEST_F(OptionList, ArrowsStepAndWrapAround) {
  const float L0 = 668, R = 1048, cy = 209;
  auto six = names(6);
  value = 5;
  EXPECT_TRUE(frame(six, R - 20, cy + 10, true));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(frame(six, L0 + 20, cy + 10, true));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(frame(six, L0 + 20, cy + 10, true));
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(frame(six, L0 + 100, cy + 10, true));  // the value box itself is not a button
  calls.clear();
  value = 0;
  EXPECT_TRUE(frame(std::vector<std::string>(1, std::string(60, 'x')), R - 20, cy + 10, true));
  EXPECT_EQ(calls, std::vector<int>{0});
}

TEST_F(OptionList, DisabledRowsIgnoreTheMouseButReportHover) {
  moveTo(300 * u(), 220 * u());
  mouseClicked = mouseDown = true;
  std::vector<OptionRow> rows{row({"Off", "On"}, false), row({}, true)};
  rows[1].label = "Empty";
  EXPECT_FALSE(optionList(rows, 100 * u(), 200 * u(), 1000 * u(), 64));
  EXPECT_STREQ(hoveredOption, "Row");
  moveTo(300 * u(), 270 * u());
  EXPECT_FALSE(optionList(rows, 100 * u(), 200 * u(), 1000 * u(), 64));  // a row with no choices draws a dash
  EXPECT_STREQ(hoveredOption, "Empty");
  EXPECT_TRUE(calls.empty());
}
