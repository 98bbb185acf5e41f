// What one frame of the main loop does with the command line's first screen, the keys of the modes drawn in
// that frame, and the toast.
#include <gtest/gtest.h>

#include <vector>

#include "app/seams.h"
#include "sim/track.h"

TEST(CommandLine, EditorStartsAShortDrawingFromTheFirstLayout) {
    const std::vector<CtrlPoint> first = controlPoints(0);
    struct Case {
        const char* cmd;
        size_t drawn;
        int screen;
        bool outlineOfLayout0;
    } cases[] = {
        {"game --screen editor", 0, 5, true},
        {"game --screen editor", 3, 5, true},
        {"game --screen editor", 4, 5, false},
        {"game --screen editor --garage", 3, 1, true},  // the option still asks for the editor's outline
        {"game --screen career", 3, 4, false},
        {"game", 0, 0, false},
    };
    for (const Case& c : cases) {
        setFirstScreen(0);
        track.customPoints.clear();
        for (size_t i = 0; i < c.drawn; ++i) track.customPoints.push_back({float(i), 2.0f * float(i)});
        applyFirstScreen(c.cmd);
        EXPECT_EQ(currentScreen(), c.screen) << c.cmd << " " << c.drawn;
        if (c.outlineOfLayout0) {
            ASSERT_EQ(track.customPoints.size(), first.size()) << c.cmd << " " << c.drawn;
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_EQ(track.customPoints[i].x, first[i].x);
                EXPECT_EQ(track.customPoints[i].z, first[i].z);
            }
        } else {
            EXPECT_EQ(track.customPoints.size(), c.drawn) << c.cmd;
        }
    }
    track.customPoints.clear();
    setFirstScreen(0);
}
