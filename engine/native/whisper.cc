// The few calls of whisper.cpp the recogniser makes: load a model file, decode samples with
// the decoder's own parameters, read back its segments. Runs on the calling thread: the
// recogniser already has a worker thread of its own.
#include <napi.h>

#include <string>
#include <vector>

#include "whisper.h"

namespace {

// whisper.cpp and ggml write their progress to stderr, which the engine keeps for errors.
void quiet(enum ggml_log_level, const char *, void *) {}

// A missing key reads as undefined and so gives the fallback, as does a number written as a
// string. A fraction is cut off: 2.7 becomes 2.
int intOr(const Napi::Object &o, const char *key, int fallback) {
    Napi::Value v = o.Get(key);
    return v.IsNumber() ? v.As<Napi::Number>().Int32Value() : fallback;
}

float floatOr(const Napi::Object &o, const char *key, float fallback) {
    Napi::Value v = o.Get(key);
    return v.IsNumber() ? v.As<Napi::Number>().FloatValue() : fallback;
}

bool boolOr(const Napi::Object &o, const char *key, bool fallback) {
    Napi::Value v = o.Get(key);
    return v.IsBoolean() ? v.As<Napi::Boolean>().Value() : fallback;
}

// The bytes of a whole UTF-8 text: a character the tokens split between two segments is
// held back for the next one.
size_t wholeCharacters(const std::string &bytes) {
    size_t end = bytes.size();
    size_t i = end;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(bytes[i - 1]) & 0xC0) == 0x80) i--;
    // Here the text is empty or nothing but continuation bytes. There is no lead byte to hold
    // back, so it is passed on as it is.
    if (i == 0) return end;
    unsigned char lead = static_cast<unsigned char>(bytes[i - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The lead byte says how long the last character should be. For 日 (E6 97 A5) cut after E6 97,
    // i stops at 1, need is 3 and only 2 bytes are there, so the result is 0 and both bytes wait;
    // with A5 present it is 3.
    return end - (i - 1) < need ? i - 1 : end;
}

// Owns one whisper_context on behalf of a JavaScript object. context_ is null when loading failed
// or after free, and full must check it before each use.
class Model : public Napi::ObjectWrap<Model> {
public:
    static Napi::Function define(Napi::Env env) {
        return DefineClass(env, "Model", {
            InstanceMethod<&Model::full>("full"),
            InstanceMethod<&Model::free>("free"),
        });
    }

    explicit Model(const Napi::CallbackInfo &info) : Napi::ObjectWrap<Model>(info) {
        Napi::Env env = info.Env();
        if (info.Length() < 1 || !info[0].IsString()) {
            // This only leaves an exception pending for JavaScript; C++ runs on, hence the return.
            Napi::TypeError::New(env, "Model(path): the path of a whisper.cpp model file").ThrowAsJavaScriptException();
            return;
        }
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        if (info.Length() > 1 && info[1].IsObject()) params.flash_attn = boolOr(info[1].As<Napi::Object>(), "flashAttention", params.flash_attn);
        // The temporary string lives until the end of this statement, long enough for the loader
        // to read the path.
        context_ = whisper_init_from_file_with_params(info[0].As<Napi::String>().Utf8Value().c_str(), params);
        if (!context_) Napi::Error::New(env, "whisper.cpp could not load the model file").ThrowAsJavaScriptException();
    }

    ~Model() override { release(); }

private:
    // Clearing the pointer lets this run twice, as it does when JavaScript calls free and the
    // object is collected later.
    void release() {
        if (context_) whisper_free(context_);
        context_ = nullptr;
    }

    // Gives the model's memory back at once instead of whenever the garbage collector gets to the
    // object.
    Napi::Value free(const Napi::CallbackInfo &info) {
        release();
        return info.Env().Undefined();
    }

    // full(samples: Float32Array at 16 kHz, options) → [{ text, from, to, noSpeech }], times in seconds.
    Napi::Value full(const Napi::CallbackInfo &info) {
        Napi::Env env = info.Env();
        if (!context_) {
            Napi::Error::New(env, "the model was freed").ThrowAsJavaScriptException();
            return env.Undefined();
        }
        // As<> casts without converting, so samples of another element type must be turned away
        // here or their bytes would be read as floats.
        if (info.Length() < 1 || !info[0].IsTypedArray() || info[0].As<Napi::TypedArray>().TypedArrayType() != napi_float32_array) {
            Napi::TypeError::New(env, "full(samples, options): samples is a Float32Array").ThrowAsJavaScriptException();
            return env.Undefined();
        }
        Napi::Float32Array samples = info[0].As<Napi::Float32Array>();
        Napi::Object o = info.Length() > 1 && info[1].IsObject() ? info[1].As<Napi::Object>() : Napi::Object::New(env);

        const int beam = intOr(o, "beam", 0);
        // The strategy picks the set of defaults that the options below override, so it has to be
        // settled first. A beam of 0 or 1 means greedy decoding.
        whisper_full_params p = whisper_full_default_params(beam > 1 ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY);
        p.n_threads = intOr(o, "threads", p.n_threads);
        if (beam > 1) p.beam_search.beam_size = beam;
        // Set for beam search as well, because whisper.cpp samples with best_of when it retries at
        // a higher temperature.
        p.greedy.best_of = intOr(o, "bestOf", p.greedy.best_of);
        // p stores bare pointers to the language and the prompt, so both strings are locals that
        // outlive the whisper_full call.
        std::string language = o.Get("language").IsString() ? o.Get("language").As<Napi::String>().Utf8Value() : "zh";
        p.language = language.c_str();
        std::string prompt = o.Get("prompt").IsString() ? o.Get("prompt").As<Napi::String>().Utf8Value() : "";
        p.initial_prompt = prompt.empty() ? nullptr : prompt.c_str();
        // This option and the next fall back to true whatever the library prefers; the thresholds
        // below fall back to the library's own values.
        p.no_context = boolOr(o, "noContext", true);
        p.suppress_nst = boolOr(o, "suppressNonSpeech", true);
        p.temperature_inc = floatOr(o, "temperatureIncrement", p.temperature_inc);
        p.entropy_thold = floatOr(o, "entropyThreshold", p.entropy_thold);
        p.logprob_thold = floatOr(o, "logprobThreshold", p.logprob_thold);
        p.no_speech_thold = floatOr(o, "noSpeechThreshold", p.no_speech_thold);
        p.print_progress = false;
        p.print_realtime = false;
        p.print_timestamps = false;
        p.print_special = false;

        // Blocks until all samples are decoded. ElementLength counts samples, not bytes. The
        // segments stay inside context_ and the next call replaces them, so they are copied out
        // below.
        if (whisper_full(context_, p, samples.Data(), static_cast<int>(samples.ElementLength())) != 0) {
            Napi::Error::New(env, "whisper.cpp failed to decode").ThrowAsJavaScriptException();
            return env.Undefined();
        }
        const int count = whisper_full_n_segments(context_);
        Napi::Array out = Napi::Array::New(env);
        std::string carried;
        for (int i = 0; i < count; i++) {
            std::string bytes = carried + whisper_full_get_segment_text(context_, i);
            // The last segment has no successor to finish a split character, so it takes all
            // remaining bytes. Otherwise, if one segment ends in E6 97 and the next starts with
            // A5, the first stops before E6 and the next one gets the whole 日.
            size_t whole = i + 1 < count ? wholeCharacters(bytes) : bytes.size();
            carried = bytes.substr(whole);
            Napi::Object segment = Napi::Object::New(env);
            segment.Set("text", Napi::String::New(env, bytes.data(), whole));
            // whisper.cpp counts in hundredths of a second.
            segment.Set("from", whisper_full_get_segment_t0(context_, i) / 100.0);
            segment.Set("to", whisper_full_get_segment_t1(context_, i) / 100.0);
            segment.Set("noSpeech", whisper_full_get_segment_no_speech_prob(context_, i));
            out.Set(out.Length(), segment);
        }
        return out;
    }

    whisper_context *context_ = nullptr;
};

Napi::Object init(Napi::Env env, Napi::Object exports) {
    // The log callback is global to the process, so it is set once here, before any Model can be
    // constructed and start logging.
    whisper_log_set(quiet, nullptr);
    exports.Set("Model", Model::define(env));
    exports.Set("systemInfo", Napi::Function::New(env, [](const Napi::CallbackInfo &info) {
        return Napi::String::New(info.Env(), whisper_print_system_info());
    }));
    return exports;
}

}  // namespace

NODE_API_MODULE(norva_whisper, init)
