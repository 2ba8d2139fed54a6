# make test  - installs what is missing, builds, runs every test through Wine
# make demo  - the main job: demo suite installed in a prefix, full uninstall through the wizard
#              (make demo SETUP=demo/UnicodeSetupInfo.xml: the suite whose texts lie outside ASCII)
# make bench - three measured runs against a yardstick dialog, written to docs/performance.md
# make scale - (or make bench SCALE=1) the run's cost as the machine grows: docs/performance.md, docs/scale.png
# make sign  - signs every shipped binary in build/out: CERT=... KEY=... or PFX=... (README)
.PHONY: test demo bench scale sign bootstrap build clean

bootstrap:
	@bash tools/bootstrap.sh

build: bootstrap
	@cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake >/dev/null
	@cmake --build build -j $$(nproc)

test: bootstrap
	@bash tools/run-tests.sh

demo: bootstrap
	@SETUP="$(SETUP)" bash tools/demo.sh

bench: bootstrap
	@if [ "$(SCALE)" = 1 ]; then bash tools/scale.sh; else bash tools/bench.sh; fi

scale: bootstrap
	@bash tools/scale.sh

# The certificate and the time-stamp server come from the command line or the environment.
sign: bootstrap
	@bash tools/sign.sh

clean:
	rm -rf build
