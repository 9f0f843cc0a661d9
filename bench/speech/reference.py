# The reference runtime for the speech benchmark: whisper.cpp itself (through pywhispercpp),
# given the whole file at once, on the same model file. Prints {seconds, text, maxRssMB}.
# Usage: python reference.py <model file> <audio.wav> <threads>
import json
import resource
import sys
import time

from pywhispercpp.model import Model

model_file, audio, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
model = Model(model_file, n_threads=threads, language="zh", print_progress=False, print_realtime=False,
              redirect_whispercpp_logs_to=None)
started = time.perf_counter()
segments = model.transcribe(audio)
seconds = time.perf_counter() - started
text = "".join(s.text for s in segments)
print(json.dumps({"seconds": seconds, "text": text, "maxRssMB": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024},
                 ensure_ascii=False))
