#include "pages/main_menu.h"

#include <string>

#include "platform/screen/text_screen.h"
#include "formats/job_file.h"
#include "toolkit/field_input.h"
#include "toolkit/messages.h"
#include "toolkit/screen_toolkit.h"
#include "session/program_state.h"
#include "pages/drift_functions_page.h"
#include "pages/help_viewer.h"
#include "pages/job_parameters_page.h"
#include "pages/simulation_page.h"

namespace mirvo {

namespace {

constexpr std::uint8_t AboutHelpPage = 1;
constexpr std::uint8_t MainMenuHelpPage = 2;

void WriteAt(TextScreen& screen, int x, int y, std::string_view text) {
  screen.GotoXY(x, y);
  screen.WriteText(text);
}

void WriteCreditLines(TextScreen& screen) {
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
  screen.SetTextColor(9);
  for (std::size_t i = 0; i < CreditLines.size(); ++i) {
    WriteAt(screen, 4, 22 + static_cast<int>(i), CreditLines[i]);
  }
  screen.SetTextColor(15);
  screen.SetBackground(0);
}

void DrawMainMenu(TextScreen& screen) {
  ShowPageTitle(screen, "Page 0");
  WriteAt(screen, 4, 4, "1. Short about Mirvo");
  WriteAt(screen, 4, 6, "2. Edit a new Job");
  WriteAt(screen, 4, 8, "3. Initialise Default Values");
  WriteAt(screen, 4, 10, "4. Simulation");
  WriteAt(screen, 4, 21, "?  Help");
  WriteAt(screen, 4, 23, "0. Quit");
}

void AskJobName(ProgramState& state, std::uint8_t row) {
  WriteAt(state.platform.screen, 37, row, "Name of the Job ? ");
  EditJobName(state, 56, row, state.Job.JobName);
}

void EditNewJob(ProgramState& state) {
  AskJobName(state, 6);
  JobParametersPage(state);
  DriftFunctionsPage(state);
}

void LoadStartingValues(ProgramState& state) {
  AskJobName(state, 8);
  ShowJobFileMessage(state, ReadJobFile(state.platform.files, state.Job.JobName, state.Job));
}

void OpenKeyBox(TextScreen& screen) {
  OpenWindow(screen, 47, 25, 19, 1, 2);
  screen.ClearWindow();
  screen.WriteText("  Press any key !");
}

}  // namespace

void WelcomeScreen(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
  screen.ClearWindow();
  OpenWindow(screen, 14, 6, WelcomeBoxWidth, 14, 1);
  screen.ClearWindow();
  GotoXYColor(screen, 9, 2, 15, 1);
  screen.WriteText("Welcome to the simulation program");
  WriteAt(screen, 22, 5, "MIRVO");
  WriteAt(screen, VersionColumn(VersionLine), 8, VersionLine);
  WriteAt(screen, 6, 10, "which simulates distributions useful in");
  WriteAt(screen, 15, 11, "cointegration analysis");
  WriteAt(screen, 12, 13, "To continue - Press any key !");
  WriteCreditLines(screen);
  state.LastKey = ReadAnyKey(state);
  SetDefaults(state);
}

void MainMenu(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  state.LeaveMainMenu = false;
  while (!state.LeaveMainMenu) {
    DrawMainMenu(screen);
    switch (ReadMenuChoice(state, 4)) {
      case '1':
        ShowHelpPage(state, AboutHelpPage);
        break;
      case '2':
        EditNewJob(state);
        break;
      case '3':
        LoadStartingValues(state);
        break;
      case '4':
        SimulationPage(state);
        break;
      case '?':
        ShowHelpPage(state, MainMenuHelpPage);
        break;
      case '0':
        LeaveScreen(state);
        break;
      default:
        break;
    }
  }
}

void LeaveScreen(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  OpenWindow(screen, 1, 1, ScreenColumns, ScreenRows, 0);
  screen.ClearWindow();
  OpenWindow(screen, 20, 6, 40, 9, 1);
  screen.ClearWindow();
  WriteAt(screen, 11, 2, "If You want to leave");
  WriteAt(screen, 18, 5, "MIRVO");
  WriteAt(screen, 9, 8, "press any key except \"0\"");
  WriteCreditLines(screen);
  state.LastKey = ReadAnyKey(state);
  const bool leave = state.LastKey != '0';
  state.QuitProgram = leave;
  state.LeaveMainMenu = leave;
}

void QueueDoneScreen(ProgramState& state) {
  TextScreen& screen = state.platform.screen;
  screen.SetTextColor(15);
  OpenWindow(screen, 44, 2, 26, 1, 1);
  screen.ClearWindow();
  WriteAt(screen, 3, 1, "The queue is now empty");
  OpenKeyBox(screen);
  ReadAnyKey(state);

  OpenWindow(screen, 40, 1, 34, 25, 1);
  screen.ClearWindow();
  WriteAt(screen, 7, 2, "The queue is now empty");
  WriteAt(screen, 4, 3, "The results are written in:");
  ShowQueue(screen, 40, 5, state.DoneList, "OUT", 1);
  OpenKeyBox(screen);
  ReadAnyKey(state);
}

}  // namespace mirvo
