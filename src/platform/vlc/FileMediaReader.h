/*
 * Declares the media reader for local files, which owns its open file.
 */
#pragma once
#include "platform/vlc/MediaReader.h"

#include <QString>
#include <memory>

class QFile;

namespace vlc {

// Reads a local file for the engine.
class FileMediaReader : public MediaReader {
public:
    explicit FileMediaReader(const QString& path);
    ~FileMediaReader() override;

    bool open(quint64* size) override;
    qint64 read(char* buffer, qint64 len) override;
    bool seek(quint64 offset) override;
    void close() override;

private:
    QString m_path;
    // Null while closed; QFile is incomplete here, so the destructor is defined in the source
    // file.
    std::unique_ptr<QFile> m_file;
};

} // namespace vlc
