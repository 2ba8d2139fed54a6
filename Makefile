# make test  - installs what is missing, builds, runs every test through Wine
# make demo  - the main job: demo suite installed in a prefix, full uninstall through the wizard
.PHONY: test demo bootstrap build clean

bootstrap:
	@bash tools/bootstrap.sh

build: bootstrap
	@cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake >/dev/null
	@cmake --build build -j $$(nproc)

test: bootstrap
	@bash tools/run-tests.sh

demo: bootstrap
	@bash tools/demo.sh

clean:
	rm -rf build
