// A client of the PCM mixer service in a process of its own, for the tests that kill clients: it
// opens a playback stream, joins its channel, writes samples of one value and says which channel
// it has; or it opens the master and joins it, as the client setting the mix up does, and says
// its handle. Then it waits to be killed.
// Usage: soundmanager_mixer_client TYPE SAMPLE COUNT | soundmanager_mixer_client TYPE master
#include "cipci.h"
#include "pcmmixer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    const bool master = argc == 3 && std::strcmp(argv[2], "master") == 0;
    if (argc != 4 && !master) {
        std::fprintf(stderr, "usage: soundmanager_mixer_client TYPE SAMPLE COUNT | soundmanager_mixer_client TYPE master\n");
        return 2;
    }
    SOUNDM_PcmMixerClient client;
    if (SOUNDM_PcmMixer_connect(&client, std::atol(argv[1])) != 0) {
        std::fprintf(stderr, "mixer_client: the mixer service does not serve\n");
        return 1;
    }
    const SOUNDM_PcmMixerOpenReply r =
        SOUNDM_PcmMixer_open(&client, master ? SOUNDM_PCMMIXER_OPEN_MASTER : SOUNDM_PCMMIXER_OPEN_PLAYBACK);
    if (r.result != 0) {
        std::printf("refused %d\n", r.result);
        std::fflush(stdout);
        return 1;
    }
    if (master) {
        if (SOUNDM_PcmMixer_joinMaster() <= 0) {
            std::fprintf(stderr, "mixer_client: the master cannot be joined\n");
            return 1;
        }
        std::printf("master %d\n", r.handle);
    } else {
        const int data = SOUNDM_PcmMixer_joinStream(r.channel);
        std::vector<int16_t> pcm(size_t(std::atoi(argv[3])), int16_t(std::atoi(argv[2])));
        const int bytes = int(pcm.size() * 2);
        if (data <= 0 || CIPCI_Write(data, 1, pcm.data(), bytes) != bytes) {
            std::fprintf(stderr, "mixer_client: channel %d cannot be written\n", r.channel);
            return 1;
        }
        std::printf("channel %d\n", r.channel);
    }
    std::fflush(stdout);
    for (;;)
        pause();
}
