// The account screen, the main menu and the quick-race set-up: the texts they compose and the online session
// state they read and write.
#pragma once

#include <string>

#include "online/session.h"

struct Settings;

// ---- Online session state seen by the account screen and the main menu ----
using on::pendingMessage;  // a sign-in message waiting for the connection
using on::playOffline;     // the player chose the local profile form
using on::resuming;        // a saved online session is being resumed
using on::signedIn;        // an online account is signed in
// The connection state, 2 = open.
int netState();
// Signs the online account out.
void onlineSignOut();
// Whether any event of the tournament list is live now (none while there is no list).
bool anyEventLive();

// ---- Texts ----
// What a password field shows: one "*" per character, at most 21.
std::string passwordMask(const std::string& password);
// The PLAY card's line: mode in capitals, then laps unless Elimination or Stunt Arena, then rivals unless
// Time Attack or Stunt Arena.
std::string playSummary(const Settings& s);
// Saves the live settings; a failed save shows its reason as a toast. Returns whether it was written.
bool saveSettingsOrToast();
