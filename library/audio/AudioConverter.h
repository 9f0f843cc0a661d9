#pragma once

#include <QString>

namespace AudioConverter {

/// The working format of the library's audio.wav.
constexpr int sampleRate = 16000;
constexpr int channels = 1;

/// Decodes any audio file FFmpeg reads and writes it to `wav` in the working format,
/// block by block, so memory stays flat however long the recording is. Several channels
/// are mixed down to one with headroom, so the mix never clips.
/// Throws RecordingError with the decoding message when the source cannot be read as
/// audio, std::runtime_error when the WAV cannot be written.
void convert(const QString &source, const QString &wav);

} // namespace AudioConverter
