#pragma once
// The launcher's main routine: environment and folders, options, single instance, the application
// object and the profile server, then the event loop. 0 when another launcher already runs.
int Launcher_main(int argc, char **argv);

extern const char kLauncherUsage[];
