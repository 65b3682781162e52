#pragma once
// The engine the drawing tests start (tests that link the font engine and the image library).
#include "engine_fixture.h"
#include "font.h"
#include "image.h"

// The font engine on the folder at fontFolder (a path), the image library on dataFolder, and the
// settings store made after the start. A test adds its agents to install.
inline EngineSetup EngineSetup_drawing(const std::string &fontFolder, const std::u16string &dataFolder,
                                       const std::u16string &config)
{
    EngineSetup setup;
    setup.install = {EngineSetup_installs(Font_installEngineModule), EngineSetup_installs(Image_installEngineModules)};
    setup.fontFolder = EngineSetup_fileUrl(fontFolder + "/");
    setup.dataFolder = dataFolder;
    setup.config = config;
    setup.configBeforeStart = false;
    return setup;
}
