// One recording through the whole recogniser: its stretches of speech, each recognised and
// handed over as one result as soon as it is done.

import { Recognizer, convertedModel } from "./recognizer.mjs";
import { speechStretches } from "./vad.mjs";
import { SAMPLE_RATE, readSamples, sampleCount } from "./wav.mjs";

/**
 * Recognises the WAV file at audio with the model in modelFolder, calling onResult with
 * { start, runs } for each stretch that gave text. Returns the audio's length in seconds.
 */
export async function recognizeFile(audio, modelFolder, onResult, options = {}) {
  // Fail on an unreadable file before spending seconds on the model.
  const samples = await sampleCount(audio);
  const recognizer = new Recognizer(await convertedModel(modelFolder), options);
  for await (const stretch of speechStretches(readSamples(audio))) {
    const runs = await recognizer.recognize(stretch);
    if (runs.length > 0) onResult({ start: stretch.start, runs });
  }
  return samples / SAMPLE_RATE;
}
