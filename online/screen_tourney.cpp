// The tournaments screen: the week calendar, one tournament's details and its leaderboard.
#include "online/screens.h"

std::string selectedEventId;
int tourneyView = 0;
double selectedDay = 0;
float calendarScrollTarget = 0;
float calendarScroll = 0;
int rewardTab = 0;
bool friendsOnly = false;
std::string riderQuery;
float boardScroll = 0;
int selectedBoardRow = -1;
bool rulesPopup = false;
