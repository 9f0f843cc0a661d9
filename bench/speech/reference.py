# The reference for the speech benchmark: whisper.cpp itself (through pywhispercpp), given
# the whole file at once, on the same model file. Prints {seconds, cpuSeconds, text, lines, maxRssMB},
# each line {start, end, text}.
# Usage: python reference.py <model file> <audio.wav> <threads> [greedy|beam]
import json
import resource
import sys
import time

from pywhispercpp.model import Model

model_file, audio, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
beam = len(sys.argv) > 4 and sys.argv[4] == "beam"
extra = {"params_sampling_strategy": 1, "beam_search": {"beam_size": 5, "patience": -1.0}} if beam else {}
model = Model(model_file, n_threads=threads, language="zh", print_progress=False, print_realtime=False,
              redirect_whispercpp_logs_to=None, **extra)
started = time.perf_counter()
cpu = time.process_time()
segments = model.transcribe(audio)
seconds = time.perf_counter() - started
cpu_seconds = time.process_time() - cpu
lines = [{"start": s.t0 / 100, "end": s.t1 / 100, "text": s.text} for s in segments]
print(json.dumps({"seconds": seconds, "cpuSeconds": cpu_seconds, "text": "".join(l["text"] for l in lines), "lines": lines,
                  "maxRssMB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}, ensure_ascii=False))
