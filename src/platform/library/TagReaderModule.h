#pragma once

#include "platform/library/TagReader.h"

// The table of functions the FFmpeg module ("libvantroc_ffmpeg.so") hands to
// the program. FFmpeg and the codecs it pulls in are loaded only when a tag,
// a cover or a thumbnail is first read, never at start-up. The module is built
// by the same compiler against the same Qt as the program, so the table may
// carry Qt and standard types; `version` changes whenever the table does.
namespace library {

struct TagReaderModule {
    static constexpr int CurrentVersion = 3;

    int version = CurrentVersion;
    std::optional<FileTags> (*readFileTags)(const QString& path) = nullptr;
    QByteArray (*readAttachedPicture)(const QString& path) = nullptr;
    // A read over the network gives up once `stopped` answers true (asked
    // every 100 ms or so while it waits).
    std::optional<ContainerTags> (*readContainerTags)(const QString& address, const QString& protocolWhitelist,
                                                      bool (*stopped)()) = nullptr;
    std::optional<ContainerTags> (*readInputTags)(const InputCallbacks& input) = nullptr;
};

} // namespace library

// The module's one exported symbol.
#define VANTROC_TAG_READER_MODULE_SYMBOL "vantroc_tag_reader_module"
extern "C" {
using VantrocTagReaderModuleEntry = const library::TagReaderModule* (*)();
}
