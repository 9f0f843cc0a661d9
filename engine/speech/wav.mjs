// Reads the working copy of a recording (16 kHz, mono, 16-bit PCM WAV) a block at a time,
// so that a recording of many hours never has to fit in memory.

import { open } from "node:fs/promises";

export const SAMPLE_RATE = 16000;

function chunkHeader(buffer, at) {
  return { id: buffer.toString("latin1", at, at + 4), size: buffer.readUInt32LE(at + 4) };
}

/** Where the samples lie in the file; throws when it is not the format the import writes. */
export async function waveLayout(handle) {
  const head = Buffer.alloc(12);
  const { bytesRead } = await handle.read(head, 0, 12, 0);
  if (bytesRead < 12 || head.toString("latin1", 0, 4) !== "RIFF" || head.toString("latin1", 8, 12) !== "WAVE") {
    throw new Error("not a WAV file");
  }
  let at = 12;
  let format = null;
  const header = Buffer.alloc(8);
  for (;;) {
    const { bytesRead: got } = await handle.read(header, 0, 8, at);
    if (got < 8) throw new Error("WAV file without a data chunk");
    const { id, size } = chunkHeader(header, 0);
    if (id === "fmt ") {
      const body = Buffer.alloc(Math.min(size, 64));
      await handle.read(body, 0, body.length, at + 8);
      format = {
        tag: body.readUInt16LE(0),
        channels: body.readUInt16LE(2),
        rate: body.readUInt32LE(4),
        bits: body.readUInt16LE(14),
      };
    } else if (id === "data") {
      if (!format) throw new Error("WAV data before its format");
      const pcm = format.tag === 1 || (format.tag === 0xfffe && format.bits === 16);
      if (!pcm || format.channels !== 1 || format.rate !== SAMPLE_RATE || format.bits !== 16) {
        throw new Error(`expected 16 kHz mono 16-bit PCM, found ${format.rate} Hz, ${format.channels} channel(s), ${format.bits} bits`);
      }
      const { size: fileSize } = await handle.stat();
      // A writer that never came back to fill in the size leaves 0 or 0xffffffff; read to the end then.
      const available = fileSize - (at + 8);
      const bytes = size === 0 || size === 0xffffffff ? available : Math.min(size, available);
      return { offset: at + 8, samples: Math.floor(bytes / 2) };
    }
    at += 8 + size + (size % 2);
  }
}

/** Yields the samples of path as Int16Arrays of at most blockSamples samples each. */
export async function* readSamples(path, blockSamples = SAMPLE_RATE) {
  const handle = await open(path, "r");
  try {
    const { offset, samples } = await waveLayout(handle);
    let done = 0;
    while (done < samples) {
      const count = Math.min(blockSamples, samples - done);
      const block = new Int16Array(count);
      const view = Buffer.from(block.buffer);
      const { bytesRead } = await handle.read(view, 0, count * 2, offset + done * 2);
      if (bytesRead < count * 2) throw new Error("WAV file ended early");
      yield block;
      done += count;
    }
  } finally {
    await handle.close();
  }
}

/** The length of path in samples; throws as readSamples would. */
export async function sampleCount(path) {
  const handle = await open(path, "r");
  try {
    return (await waveLayout(handle)).samples;
  } finally {
    await handle.close();
  }
}
