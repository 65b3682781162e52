#pragma once
// The launcher's main routine: environment and folders, options, single instance, the application
// object and the profile server, then the event loop. 0 when another launcher already runs.
int Launcher_main(int argc, char **argv);
// Launcher_main under the vendor's error guard: an uncaught error ends the program with -1.
int Launcher_trappedMain(int argc, char **argv);

extern const char kLauncherUsage[];
