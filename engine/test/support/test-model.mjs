// Real models for the engine's tests and benchmarks, fetched by name from huggingface.co once
// into a cache folder and written out as GGUF files that node-llama-cpp loads. The tests use the
// small stand-in (SmolLM2-135M-Instruct); the quality benchmark uses granite, which reads
// Chinese. Users get the release model, never these.

import { closeSync, createWriteStream, existsSync, fstatSync, mkdirSync, openSync, readFileSync, readSync, renameSync,
  rmSync, writeSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";

const CONFIG_FILES = ["config.json", "tokenizer.json", "tokenizer_config.json"];

/** The models this file can fetch and convert, by the name the callers use. */
export const TEST_MODELS = {
  smol: { repo: "HuggingFaceTB/SmolLM2-135M-Instruct", gguf: "SmolLM2-135M-Instruct-Q8_0.gguf", sharded: false },
  granite: { repo: "ibm-granite/granite-3.3-2b-instruct", gguf: "granite-3.3-2b-instruct-Q8_0.gguf", sharded: true },
};
export const TEST_MODEL_REPO = TEST_MODELS.smol.repo;

/** Where downloads and the converted file are kept between runs; NORVA_TEST_MODELS overrides. */
export function cacheFolder() {
  if (process.env.NORVA_TEST_MODELS) return process.env.NORVA_TEST_MODELS;
  const base = process.env.XDG_CACHE_HOME || join(homedir(), ".cache");
  return join(base, "norva-test-models");
}

async function download(url, target) {
  const response = await fetch(url, { redirect: "follow" });
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  const partial = `${target}.part`;
  await pipeline(Readable.fromWeb(response.body), createWriteStream(partial));
  renameSync(partial, target);
}

/**
 * The path of the converted GGUF file of a model of TEST_MODELS (the small stand-in unless
 * named), downloading and converting on first use. Throws when the model cannot be fetched.
 */
export async function testModel(folder = cacheFolder(), name = "smol") {
  const spec = TEST_MODELS[name];
  if (!spec) throw new Error(`no test model ${name}`);
  const gguf = join(folder, spec.gguf);
  if (existsSync(gguf)) return gguf;
  const source = join(folder, spec.repo.split("/")[1]);
  mkdirSync(source, { recursive: true });
  const fetchOnce = async (file) => {
    const target = join(source, file);
    if (!existsSync(target)) await download(`https://huggingface.co/${spec.repo}/resolve/main/${file}`, target);
  };
  for (const file of CONFIG_FILES) await fetchOnce(file);
  if (spec.sharded) {
    await fetchOnce("model.safetensors.index.json");
    for (const shard of weightFiles(source)) await fetchOnce(shard);
  } else {
    await fetchOnce("model.safetensors");
  }
  const partial = `${gguf}.part`;
  try {
    convert(source, partial);
  } catch (error) {
    rmSync(partial, { force: true });
    throw error;
  }
  renameSync(partial, gguf);
  return gguf;
}

// The weight files of a download: the shards its index names, or the one file.
function weightFiles(source) {
  const index = join(source, "model.safetensors.index.json");
  if (!existsSync(index)) return ["model.safetensors"];
  return [...new Set(Object.values(JSON.parse(readFileSync(index, "utf8")).weight_map))].sort();
}

// GGUF value types and the ggml tensor types used here.
const T = { U32: 4, I32: 5, F32: 6, BOOL: 7, STRING: 8, ARRAY: 9 };
const GGML_F32 = 0;
const GGML_Q8_0 = 8;
const Q8_BLOCK = 32;
const ALIGNMENT = 32;

class Bytes {
  constructor() {
    this.chunks = [];
    this.length = 0;
  }
  push(buffer) {
    this.chunks.push(buffer);
    this.length += buffer.length;
  }
  u32(n) {
    const b = Buffer.alloc(4);
    b.writeUInt32LE(n);
    this.push(b);
  }
  i32(n) {
    const b = Buffer.alloc(4);
    b.writeInt32LE(n);
    this.push(b);
  }
  u64(n) {
    const b = Buffer.alloc(8);
    b.writeBigUInt64LE(BigInt(n));
    this.push(b);
  }
  f32(x) {
    const b = Buffer.alloc(4);
    b.writeFloatLE(x);
    this.push(b);
  }
  string(s) {
    const b = Buffer.from(s, "utf8");
    this.u64(b.length);
    this.push(b);
  }
  value(type, v) {
    if (type === T.U32) this.u32(v);
    else if (type === T.I32) this.i32(v);
    else if (type === T.F32) this.f32(v);
    else if (type === T.BOOL) this.push(Buffer.from([v ? 1 : 0]));
    else if (type === T.STRING) this.string(v);
    else throw new Error(`value type ${type}`);
  }
  kv(key, type, v) {
    this.string(key);
    this.u32(type);
    this.value(type, v);
  }
  array(key, type, values) {
    this.string(key);
    this.u32(T.ARRAY);
    this.u32(type);
    this.u64(values.length);
    for (const v of values) this.value(type, v);
  }
  pad(to) {
    const rest = this.length % to;
    if (rest) this.push(Buffer.alloc(to - rest));
  }
}

// The tensors of safetensors files, each read from its file only when converted: the shards of
// a 2B model are far larger than one buffer may be.
function readSafetensors(files) {
  const tensors = new Map();
  for (const file of files) {
    const fd = openSync(file, "r");
    const size = Buffer.alloc(8);
    readSync(fd, size, 0, 8, 0);
    const headerLength = Number(size.readBigUInt64LE(0));
    const text = Buffer.alloc(headerLength);
    readSync(fd, text, 0, headerLength, 8);
    const header = JSON.parse(text.toString("utf8"));
    const base = 8 + headerLength;
    if (fstatSync(fd).size < base) throw new Error(`${file}: cut short`);
    for (const [name, info] of Object.entries(header)) {
      if (name === "__metadata__") continue;
      if (info.dtype !== "BF16") throw new Error(`${name}: dtype ${info.dtype}`);
      const [from, to] = info.data_offsets;
      tensors.set(name, {
        shape: info.shape,
        read: () => {
          const data = Buffer.alloc(to - from);
          for (let done = 0; done < data.length;)
            done += readSync(fd, data, done, data.length - done, base + from + done);
          return data;
        },
      });
    }
  }
  return tensors;
}

// llama.cpp's rotary embedding pairs neighbouring dimensions of a head; Hugging Face's pairs
// the two halves. Rows of Q and K are reordered per head to match.
function permuteRows(data, rows, columns, heads) {
  const perHead = rows / heads;
  const half = perHead / 2;
  const rowBytes = columns * 2;
  const out = Buffer.alloc(data.length);
  for (let h = 0; h < heads; h++)
    for (let i = 0; i < 2; i++)
      for (let j = 0; j < half; j++) {
        const from = (h * perHead + i * half + j) * rowBytes;
        const to = (h * perHead + 2 * j + i) * rowBytes;
        data.copy(out, to, from, from + rowBytes);
      }
  return out;
}

function bf16ToF32(data) {
  const out = Buffer.alloc(data.length * 2);
  for (let i = 0; i < data.length / 2; i++) out.writeUInt32LE(data.readUInt16LE(2 * i) << 16 >>> 0, 4 * i);
  return out;
}

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);

function toHalf(x) {
  f32[0] = x;
  const bits = u32[0];
  const sign = (bits >>> 16) & 0x8000;
  const exponent = ((bits >>> 23) & 0xff) - 127 + 15;
  const mantissa = bits & 0x7fffff;
  if (exponent <= 0) return sign | (exponent < -10 ? 0 : ((mantissa | 0x800000) >>> (14 - exponent)) + 1 >>> 1);
  if (exponent >= 31) return sign | 0x7c00;
  const rounded = (exponent << 10) + ((mantissa + 0x1000) >>> 13);
  return sign | Math.min(rounded, 0x7bff);
}

// Q8_0, the release model's own type, and the one llama.cpp's AVX2 kernels are fast with:
// blocks of 32 weights, one half-float scale and 32 signed bytes each.
function bf16ToQ8(data) {
  const count = data.length / 2;
  const halves = new Uint16Array(data.buffer, data.byteOffset, count);
  const out = Buffer.alloc((count / Q8_BLOCK) * (2 + Q8_BLOCK));
  const bits = new Uint32Array(Q8_BLOCK);
  const values = new Float32Array(bits.buffer);
  for (let block = 0; block < count / Q8_BLOCK; block++) {
    let max = 0;
    for (let i = 0; i < Q8_BLOCK; i++) {
      bits[i] = halves[block * Q8_BLOCK + i] << 16 >>> 0;
      max = Math.max(max, Math.abs(values[i]));
    }
    const scale = max / 127;
    const at = block * (2 + Q8_BLOCK);
    out.writeUInt16LE(toHalf(scale), at);
    for (let i = 0; i < Q8_BLOCK; i++) out[at + 2 + i] = (scale ? Math.round(values[i] / scale) : 0) & 0xff;
  }
  return out;
}

const LAYER_NAMES = {
  "self_attn.q_proj": "attn_q",
  "self_attn.k_proj": "attn_k",
  "self_attn.v_proj": "attn_v",
  "self_attn.o_proj": "attn_output",
  "mlp.gate_proj": "ffn_gate",
  "mlp.up_proj": "ffn_up",
  "mlp.down_proj": "ffn_down",
  "input_layernorm": "attn_norm",
  "post_attention_layernorm": "ffn_norm",
};

function ggufName(name) {
  if (name === "model.embed_tokens.weight") return "token_embd.weight";
  if (name === "model.norm.weight") return "output_norm.weight";
  if (name === "lm_head.weight") return "output.weight";
  const match = /^model\.layers\.(\d+)\.(.+)\.weight$/.exec(name);
  if (match && LAYER_NAMES[match[2]]) return `blk.${match[1]}.${LAYER_NAMES[match[2]]}.weight`;
  throw new Error(`unexpected tensor ${name}`);
}

// What differs between the architectures converted here: llama.cpp's name for each, its
// pre-tokenizer (SmolLM's own; granite's tokenizer is GPT-2's byte-level split) and, for
// granite, the four scales its layers apply where llama's apply none.
const ARCHITECTURES = {
  llama: { pre: "smollm", scales: () => [] },
  granite: {
    pre: "gpt-2",
    scales: (config) => [
      ["attention.scale", config.attention_multiplier],
      ["embedding_scale", config.embedding_multiplier],
      ["residual_scale", config.residual_multiplier],
      ["logit_scale", config.logits_scaling],
    ],
  },
};

/** Writes the GGUF file for the Hugging Face files in `source`. */
export function convert(source, target) {
  const config = JSON.parse(readFileSync(join(source, "config.json"), "utf8"));
  const tokenizer = JSON.parse(readFileSync(join(source, "tokenizer.json"), "utf8"));
  const tokenizerConfig = JSON.parse(readFileSync(join(source, "tokenizer_config.json"), "utf8"));
  const arch = config.model_type;
  const architecture = ARCHITECTURES[arch];
  if (!architecture) throw new Error(`model type ${arch}`);
  const scales = architecture.scales(config);
  for (const [key, value] of scales) if (typeof value !== "number") throw new Error(`${arch}: no ${key} in config.json`);

  // Vocabulary in id order; added tokens marked as control (special) or user-defined.
  const tokens = new Array(config.vocab_size);
  const types = new Array(config.vocab_size).fill(1);
  for (const [text, id] of Object.entries(tokenizer.model.vocab)) tokens[id] = text;
  for (const added of tokenizer.added_tokens ?? []) {
    tokens[added.id] = added.content;
    types[added.id] = added.special ? 3 : 4;
  }
  for (let i = 0; i < tokens.length; i++) {
    if (tokens[i] === undefined) {
      tokens[i] = `[PAD${i}]`;
      types[i] = 5;
    }
  }
  const merges = tokenizer.model.merges.map((m) => (Array.isArray(m) ? m.join(" ") : m));
  const idOf = (text, fallback) => {
    const found = (tokenizer.added_tokens ?? []).find((t) => t.content === text);
    return found ? found.id : fallback;
  };

  const tensors = readSafetensors(weightFiles(source).map((file) => join(source, file)));
  const heads = config.num_attention_heads;
  const kvHeads = config.num_key_value_heads ?? heads;
  // Sizes first, so the header is written before any tensor is read.
  const infos = [];
  for (const [name, tensor] of tensors) {
    if (name === "lm_head.weight" && config.tie_word_embeddings) continue;
    const vector = tensor.shape.length === 1;
    const count = tensor.shape.reduce((a, b) => a * b, 1);
    infos.push({
      source: name,
      tensor,
      name: ggufName(name),
      dims: [...tensor.shape].reverse(),
      type: vector ? GGML_F32 : GGML_Q8_0,
      bytes: vector ? count * 4 : (count / Q8_BLOCK) * (2 + Q8_BLOCK),
    });
  }

  const head = new Bytes();
  head.push(Buffer.from("GGUF", "ascii"));
  head.u32(3);
  head.u64(infos.length);
  const kv = new Bytes();
  let kvCount = 0;
  const put = (key, type, v) => {
    kv.kv(key, type, v);
    kvCount++;
  };
  const putArray = (key, type, values) => {
    kv.array(key, type, values);
    kvCount++;
  };
  put("general.architecture", T.STRING, arch);
  put("general.name", T.STRING, source.split("/").pop());
  put("general.alignment", T.U32, ALIGNMENT);
  put("general.file_type", T.U32, 7); // mostly Q8_0
  put(`${arch}.context_length`, T.U32, config.max_position_embeddings);
  put(`${arch}.embedding_length`, T.U32, config.hidden_size);
  put(`${arch}.block_count`, T.U32, config.num_hidden_layers);
  put(`${arch}.feed_forward_length`, T.U32, config.intermediate_size);
  put(`${arch}.attention.head_count`, T.U32, heads);
  put(`${arch}.attention.head_count_kv`, T.U32, kvHeads);
  put(`${arch}.attention.layer_norm_rms_epsilon`, T.F32, config.rms_norm_eps);
  put(`${arch}.rope.freq_base`, T.F32, config.rope_theta ?? 10000);
  put(`${arch}.rope.dimension_count`, T.U32, config.hidden_size / heads);
  put(`${arch}.vocab_size`, T.U32, config.vocab_size);
  for (const [key, value] of scales) put(`${arch}.${key}`, T.F32, value);
  put("tokenizer.ggml.model", T.STRING, "gpt2");
  put("tokenizer.ggml.pre", T.STRING, architecture.pre);
  putArray("tokenizer.ggml.tokens", T.STRING, tokens);
  putArray("tokenizer.ggml.token_type", T.I32, types);
  putArray("tokenizer.ggml.merges", T.STRING, merges);
  put("tokenizer.ggml.bos_token_id", T.U32, idOf(tokenizerConfig.bos_token, config.bos_token_id));
  put("tokenizer.ggml.eos_token_id", T.U32, idOf(tokenizerConfig.eos_token, config.eos_token_id));
  put("tokenizer.ggml.unknown_token_id", T.U32, idOf(tokenizerConfig.unk_token, 0));
  put("tokenizer.ggml.padding_token_id", T.U32, config.pad_token_id ?? config.eos_token_id);
  put("tokenizer.ggml.add_bos_token", T.BOOL, false);
  if (tokenizerConfig.chat_template) put("tokenizer.chat_template", T.STRING, tokenizerConfig.chat_template);
  head.u64(kvCount);
  for (const chunk of kv.chunks) head.push(chunk);

  let offset = 0;
  for (const info of infos) {
    head.string(info.name);
    head.u32(info.dims.length);
    for (const d of info.dims) head.u64(d);
    head.u32(info.type);
    head.u64(offset);
    offset += Math.ceil(info.bytes / ALIGNMENT) * ALIGNMENT;
  }
  head.pad(ALIGNMENT);

  const fd = openSync(target, "w");
  try {
    for (const chunk of head.chunks) writeSync(fd, chunk);
    for (const info of infos) {
      let data = info.tensor.read();
      const [rows, columns = 1] = info.tensor.shape;
      if (info.source.endsWith("q_proj.weight")) data = permuteRows(data, rows, columns, heads);
      if (info.source.endsWith("k_proj.weight")) data = permuteRows(data, rows, columns, kvHeads);
      const out = info.type === GGML_F32 ? bf16ToF32(data) : bf16ToQ8(data);
      if (out.length !== info.bytes) throw new Error(`${info.source}: ${out.length} bytes, expected ${info.bytes}`);
      writeSync(fd, out);
      const rest = out.length % ALIGNMENT;
      if (rest) writeSync(fd, Buffer.alloc(ALIGNMENT - rest));
    }
  } finally {
    closeSync(fd);
  }
}
