#pragma once
// Puts the URL layer's routines into the platform layer's table of URL services, so the platform
// layer and the document core reach files through the real loaders; the core's questions about
// the loader behind a source stream (Edr_setLoaderQuery) go to the loader's own query.
void Web_installUrlServices(void);
void Web_removeUrlServices(void);
