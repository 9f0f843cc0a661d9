// Turns a Whisper checkpoint as the hub publishes it (model.safetensors, config.json,
// vocab.json) into the single ggml file that whisper.cpp loads. The layout follows
// whisper.cpp's own loader: magic, hyper-parameters, mel filters, vocabulary, tensors.

import { open, rename, rm } from "node:fs/promises";
import { readFileSync } from "node:fs";

const GGML_MAGIC = 0x67676d6c; // "ggml", stored little-endian as "lmgg"
const F32 = 0;
const F16 = 1;
const Q8_0 = 8;            // tensor type
const FTYPE_Q8_0 = 7;      // file type: mostly Q8_0
const Q8_BLOCK = 32;

// whisper.cpp's names for the parts of a layer that the transformers checkpoint names differently.
const layerParts = {
  "self_attn.k_proj": "attn.key",
  "self_attn.q_proj": "attn.query",
  "self_attn.v_proj": "attn.value",
  "self_attn.out_proj": "attn.out",
  self_attn_layer_norm: "attn_ln",
  "encoder_attn.q_proj": "cross_attn.query",
  "encoder_attn.k_proj": "cross_attn.key",
  "encoder_attn.v_proj": "cross_attn.value",
  "encoder_attn.out_proj": "cross_attn.out",
  encoder_attn_layer_norm: "cross_attn_ln",
  fc1: "mlp.0",
  fc2: "mlp.2",
  final_layer_norm: "mlp_ln",
};

const topLevel = {
  "encoder.layer_norm.bias": "encoder.ln_post.bias",
  "encoder.layer_norm.weight": "encoder.ln_post.weight",
  "encoder.embed_positions.weight": "encoder.positional_embedding",
  "decoder.layer_norm.bias": "decoder.ln.bias",
  "decoder.layer_norm.weight": "decoder.ln.weight",
  "decoder.embed_positions.weight": "decoder.positional_embedding",
  "decoder.embed_tokens.weight": "decoder.token_embedding.weight",
};

// Tensors that whisper.cpp keeps in 32-bit floats even in a 16-bit model.
const keptF32 = new Set([
  "encoder.conv1.bias",
  "encoder.conv2.bias",
  "encoder.positional_embedding",
  "decoder.positional_embedding",
]);

/** whisper.cpp's name for a transformers tensor name, or null for one it does not load. */
export function ggmlName(name) {
  const bare = name.startsWith("model.") ? name.slice("model.".length) : name;
  if (bare === "proj_out.weight") return null; // the same matrix as the token embedding
  const parts = bare.split(".");
  if (parts[1] === "layers") {
    const part = parts.slice(3, -1).join(".");
    const mapped = layerParts[part];
    if (!mapped) throw new Error(`unknown tensor ${name}`);
    return [parts[0], "blocks", parts[2], mapped, parts.at(-1)].join(".");
  }
  return topLevel[bare] ?? bare;
}

/** Mel filter bank as librosa.filters.mel(sr, n_fft, n_mels) builds it: Slaney scale and norm. */
export function melFilters(sampleRate = 16000, nFft = 400, nMels = 80) {
  const fSp = 200 / 3;
  const minLogHz = 1000;
  const minLogMel = minLogHz / fSp;
  const logStep = Math.log(6.4) / 27;
  const hzToMel = (hz) => (hz >= minLogHz ? minLogMel + Math.log(hz / minLogHz) / logStep : hz / fSp);
  const melToHz = (mel) => (mel >= minLogMel ? minLogHz * Math.exp(logStep * (mel - minLogMel)) : fSp * mel);

  const bins = 1 + Math.floor(nFft / 2);
  const fftFreqs = Array.from({ length: bins }, (_, i) => (i * sampleRate) / 2 / (bins - 1));
  const low = hzToMel(0);
  const high = hzToMel(sampleRate / 2);
  const melF = Array.from({ length: nMels + 2 }, (_, i) => melToHz(low + ((high - low) * i) / (nMels + 1)));

  const weights = new Float32Array(nMels * bins);
  for (let m = 0; m < nMels; m++) {
    const norm = 2 / (melF[m + 2] - melF[m]);
    for (let k = 0; k < bins; k++) {
      const lower = (fftFreqs[k] - melF[m]) / (melF[m + 1] - melF[m]);
      const upper = (melF[m + 2] - fftFreqs[k]) / (melF[m + 2] - melF[m + 1]);
      weights[m * bins + k] = Math.max(0, Math.min(lower, upper)) * norm;
    }
  }
  return { rows: nMels, columns: bins, weights };
}

// GPT-2's byte-level alphabet: each byte is shown as a printable character in vocab.json.
function byteDecoder() {
  const bytes = [];
  for (let b = 0x21; b <= 0x7e; b++) bytes.push(b);
  for (let b = 0xa1; b <= 0xac; b++) bytes.push(b);
  for (let b = 0xae; b <= 0xff; b++) bytes.push(b);
  const chars = [...bytes];
  let extra = 0;
  for (let b = 0; b < 256; b++) {
    if (!bytes.includes(b)) {
      bytes.push(b);
      chars.push(256 + extra++);
    }
  }
  return new Map(chars.map((c, i) => [String.fromCodePoint(c), bytes[i]]));
}

/** The vocabulary's tokens in id order, each as the bytes it stands for. */
export function tokenBytes(vocab) {
  const decoder = byteDecoder();
  const entries = Object.entries(vocab).sort((a, b) => a[1] - b[1]);
  return entries.map(([token, id], index) => {
    if (id !== index) throw new Error(`vocabulary has no token ${index}`);
    return Buffer.from([...token].map((c) => {
      const byte = decoder.get(c);
      if (byte === undefined) throw new Error(`token ${id} holds a character outside the byte alphabet`);
      return byte;
    }));
  });
}

// Round-to-nearest-even conversion of 32-bit floats to IEEE half precision.
const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);
function toHalfBits(value) {
  f32[0] = value;
  const x = u32[0];
  const sign = (x >>> 16) & 0x8000;
  const exponent = (x >>> 23) & 0xff;
  let mantissa = x & 0x7fffff;
  if (exponent === 0xff) return sign | 0x7c00 | (mantissa ? 0x200 : 0);
  const e = exponent - 127 + 15;
  if (e >= 0x1f) return sign | 0x7c00;
  if (e <= 0) {
    if (e < -10) return sign;
    mantissa |= 0x800000;
    const shift = 14 - e;
    let half = mantissa >>> shift;
    const rest = mantissa & ((1 << shift) - 1);
    const halfway = 1 << (shift - 1);
    if (rest > halfway || (rest === halfway && (half & 1))) half++;
    return sign | half;
  }
  let half = (e << 10) | (mantissa >>> 13);
  const rest = mantissa & 0x1fff;
  if (rest > 0x1000 || (rest === 0x1000 && (half & 1))) half++;
  return sign | half;
}

/** ggml's Q8_0 blocks: per 32 values one half-precision scale and 32 signed bytes. */
export function toQ8(floats) {
  if (floats.length % Q8_BLOCK !== 0) throw new Error("Q8_0 needs rows of whole blocks");
  const blocks = floats.length / Q8_BLOCK;
  const out = Buffer.alloc(blocks * (2 + Q8_BLOCK));
  for (let b = 0; b < blocks; b++) {
    let amax = 0;
    for (let i = 0; i < Q8_BLOCK; i++) amax = Math.max(amax, Math.abs(floats[b * Q8_BLOCK + i]));
    const d = amax / 127;
    const id = d ? 1 / d : 0;
    const at = b * (2 + Q8_BLOCK);
    out.writeUInt16LE(toHalfBits(d), at);
    for (let i = 0; i < Q8_BLOCK; i++) {
      const x = floats[b * Q8_BLOCK + i] * id;
      out.writeInt8(Math.sign(x) * Math.round(Math.abs(x)), at + 2 + i); // roundf: halves away from zero
    }
  }
  return out;
}

/** IEEE half-precision bits widened to 32-bit floats, exactly. */
export function fromHalf(halves) {
  const out = new Float32Array(halves.length);
  for (let i = 0; i < halves.length; i++) {
    const h = halves[i];
    const sign = h & 0x8000 ? -1 : 1;
    const exponent = (h >>> 10) & 0x1f;
    const mantissa = h & 0x3ff;
    if (exponent === 0) out[i] = sign * mantissa * 2 ** -24;
    else if (exponent === 0x1f) out[i] = mantissa ? NaN : sign * Infinity;
    else out[i] = sign * (1 + mantissa / 1024) * 2 ** (exponent - 15);
  }
  return out;
}

export function toHalf(floats) {
  const out = new Uint16Array(floats.length);
  for (let i = 0; i < floats.length; i++) out[i] = toHalfBits(floats[i]);
  return out;
}

async function readSafetensorsHeader(handle) {
  const lengthBytes = Buffer.alloc(8);
  await handle.read(lengthBytes, 0, 8, 0);
  const length = Number(lengthBytes.readBigUInt64LE(0));
  if (length <= 0 || length > 100 * 1024 * 1024) throw new Error("not a safetensors file");
  const header = Buffer.alloc(length);
  await handle.read(header, 0, length, 8);
  const tensors = JSON.parse(header.toString("utf8"));
  delete tensors.__metadata__;
  return { tensors, dataStart: 8 + length };
}

function int32s(...values) {
  const buffer = Buffer.alloc(4 * values.length);
  values.forEach((v, i) => buffer.writeInt32LE(v, 4 * i));
  return buffer;
}

/**
 * Writes the ggml file for the checkpoint in folder to target, through a temporary file
 * beside it so that a half-written model never carries the final name.
 */
export async function convertCheckpoint(folder, target, { quantize = false, onProgress = () => {} } = {}) {
  const config = JSON.parse(readFileSync(`${folder}/config.json`, "utf8"));
  const vocab = JSON.parse(readFileSync(`${folder}/vocab.json`, "utf8"));
  const temporary = `${target}.${process.pid}.part`;
  const input = await open(`${folder}/model.safetensors`, "r");
  let output;
  try {
    output = await open(temporary, "w");
    const write = (buffer) => output.write(buffer);
    await write(int32s(
      GGML_MAGIC,
      config.vocab_size,
      config.max_source_positions,
      config.d_model,
      config.encoder_attention_heads,
      config.encoder_layers,
      config.max_target_positions,
      config.d_model,
      config.decoder_attention_heads,
      config.decoder_layers,
      config.num_mel_bins,
      quantize ? FTYPE_Q8_0 : F16,
    ));

    const filters = melFilters(16000, 400, config.num_mel_bins);
    await write(int32s(filters.rows, filters.columns));
    await write(Buffer.from(filters.weights.buffer));

    const tokens = tokenBytes(vocab);
    await write(int32s(tokens.length));
    for (const token of tokens) {
      await write(int32s(token.length));
      await write(token);
    }

    const { tensors, dataStart } = await readSafetensorsHeader(input);
    // Told by the share of the weights read, which is nearly all of the time it takes.
    const total = Math.max(1, ...Object.values(tensors).map((t) => t.data_offsets?.[1] ?? 0));
    let told = -1;
    for (const [name, info] of Object.entries(tensors)) {
      const share = Math.floor((100 * (info.data_offsets?.[1] ?? 0)) / total) / 100;
      if (share > told) onProgress((told = share));
      const mapped = ggmlName(name);
      if (mapped === null) continue;
      // The hub publishes the larger checkpoints in 16 bits: widened here, they take the
      // same way as the 32-bit ones.
      if (info.dtype !== "F32" && info.dtype !== "F16") {
        throw new Error(`${name}: expected 32- or 16-bit floats, found ${info.dtype}`);
      }
      const [begin, end] = info.data_offsets;
      const stored = Buffer.alloc(end - begin);
      await input.read(stored, 0, stored.length, dataStart + begin);
      const floats = info.dtype === "F32"
        ? new Float32Array(stored.buffer, stored.byteOffset, stored.length / 4)
        : fromHalf(new Uint16Array(stored.buffer, stored.byteOffset, stored.length / 2));
      const raw = Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength);

      // ggml lists dimensions innermost first; the conv biases become [1, n] as whisper.cpp expects.
      let shape = info.shape.filter((d) => d !== 1);
      if (shape.length === 0) shape = [1];
      if (mapped === "encoder.conv1.bias" || mapped === "encoder.conv2.bias") shape = [shape[0], 1];
      // whisper.cpp keeps the convolutions in 16 bits whatever the other weights are.
      let type = shape.length < 2 || keptF32.has(mapped) ? F32 : F16;
      if (quantize && type === F16 && shape.length === 2) type = Q8_0;
      const nameBytes = Buffer.from(mapped, "utf8");
      await write(int32s(shape.length, nameBytes.length, type, ...[...shape].reverse()));
      await write(nameBytes);
      if (type === Q8_0) {
        await write(toQ8(floats));
      } else if (type === F16) {
        const half = toHalf(floats);
        await write(Buffer.from(half.buffer));
      } else {
        await write(raw);
      }
    }
    await output.sync();
    await output.close();
    output = undefined;
    await rename(temporary, target);
  } catch (failure) {
    await output?.close().catch(() => {});
    await rm(temporary, { force: true });
    throw failure;
  } finally {
    await input.close();
  }
}
