// Every fixed picture of the interface, compiled in from the sources beside this file.
#pragma once

#include <cstdint>

#include "screens/crunched.h"

namespace qv {

// Where the time pieces go: row 10, column 1.
constexpr uint16_t kSaverTimeDestination = 1440;
// The raw saver logo: 14 rows of 80 cells.
constexpr int kSaverLogoRows = 14;
constexpr int kSaverLogoBytes = kSaverLogoRows * 160;

CrunchedScreen PickerPanelScreen();
CrunchedScreen MainMenuScreen();
CrunchedScreen HelpMenuScreen();
CrunchedScreen HelpTopicScreen(int topic);  // 1-13, in the order of the main menu
CrunchedScreen VolumeScreen();
CrunchedScreen SaverTimerScreen();
CrunchedScreen SaverTimePiece(int minutes);  // 1-30; any other number gives an empty stream
CrunchedScreen DelayMeterScreen();
CrunchedScreen VideoModeScreen();
CrunchedScreen ChangeDirectoryScreen();
CrunchedScreen FileMaskScreen();
CrunchedScreen MouseScreen();
CrunchedScreen ModScreen();
CrunchedScreen ExitDosScreen();
CrunchedScreen ExecuteScreen();
const uint8_t* SaverLogo();  // kSaverLogoBytes

}  // namespace qv
