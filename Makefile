# Drives CMake. `make demo` builds the program alone and runs it on the
# bundled example, `make test` builds and runs every test, `make install`
# installs the program, its manual pages and the example under PREFIX (below
# DESTDIR when that is set), `make uninstall` (with the same DESTDIR) removes
# what the last install from this build folder put there, `make deb`
# builds the Debian package, and `make dist` the release archives (below).
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all configure build test demo install uninstall deb clean windows test-windows dos test-dos \
  dist test-dist

all: build

# Configuring again is cheap and lets CMAKE_FLAGS change an existing folder.
configure:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillfer
	./examples/run-demo.sh $(BUILD)/quillfer

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillfer man-pages
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

# The package is built from a copy of the tree in $(BUILD)/deb, where
# dpkg-buildpackage leaves it: $(BUILD)/deb/quillfer_1.07-1_amd64.deb.
deb:
	./debian/build-package.sh $(BUILD)/deb $(JOBS)

clean:
	rm -rf $(BUILD) demo

# The Win32 console build, cross-compiled with mingw-w64: `make windows`
# builds $(WIN_BUILD)/quillfer.exe, `make test-windows` builds the tests for
# Windows and runs them under Wine, in a Wine prefix of their own.
WIN_BUILD ?= build-win
WIN_CMAKE = cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)
windows test-windows: export WINEDEBUG = -all
windows test-windows: export WINEPREFIX = $(abspath $(WIN_BUILD))/wine

windows:
	$(WIN_CMAKE) -DQF_TESTS=OFF
	cmake --build $(WIN_BUILD) -j $(JOBS) --target quillfer

# The Wine server is kept up for the whole run, so each test program starts
# in a fraction of a second (one of an earlier run may still be up), and is
# stopped again at the end. wineboot starts Wine's own services first, away
# from the output of any test: started by a test program they would keep its
# output open, and CTest would wait for it until the time-out. Wine now and
# then fails to start a program under load, so a failed test gets one more
# try. Last, the Linux build runs the tests that compare the bytes both
# builds leave.
test-windows:
	$(WIN_CMAKE) -DQF_TESTS=ON
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD) -DQF_WINDOWS_PROGRAM=$(abspath $(WIN_BUILD))/quillfer.exe $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	mkdir -p "$$WINEPREFIX" && (wineserver -p 2>/dev/null || true) && \
	  wineboot --init >/dev/null 2>&1 && \
	  (cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2) && \
	  (cd $(BUILD) && ctest --output-on-failure -R 'SameBytes.*/Win32'); \
	  status=$$?; wineserver -k; exit $$status

# The DOS build, cross-compiled with a DJGPP cross compiler
# (i586-pc-msdosdjgpp-g++ on the PATH or in /opt/djgpp/bin): `make dos`
# builds $(DOS_BUILD)/quillfer.exe, `make test-dos` builds the test programs
# of the message bases and the mover for DOS and runs each under DOSBox
# (cmake/dosbox-run.sh), then, in the Linux build, the tests that compare the
# bytes both builds leave.
DOS_BUILD ?= build-dos
DOS_CMAKE = cmake -S . -B $(DOS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/djgpp.cmake $(CMAKE_FLAGS)

dos:
	$(DOS_CMAKE) -DQF_TESTS=OFF
	cmake --build $(DOS_BUILD) -j $(JOBS) --target quillfer

test-dos:
	$(DOS_CMAKE) -DQF_TESTS=ON
	cmake --build $(DOS_BUILD) -j $(JOBS)
	cmake -S . -B $(BUILD) -DQF_DOS_PROGRAM=$(abspath $(DOS_BUILD))/quillfer.exe $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(DOS_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -R 'SameBytes.*/DOS'

# The release archives, in $(BUILD)/dist (cmake/make-dist.sh says what each
# holds): quillfer-1.07.tar.gz, the sources of the last commit from
# git; qf107w32.zip, the Win32 program with the manual as a DOS text file
# and the example; qf107dos.zip, the same with the DOS program, only where
# a DJGPP cross compiler is found (else one line says it was skipped).
# `make test-dist` makes them and runs each, unpacked into an empty folder,
# on the example: under Wine, DOSBox and, built from the tarball, on Linux.
dist:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target man-pages
	$(MAKE) windows WIN_BUILD=$(WIN_BUILD) JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)"
	if djgpp_bin="$$(cmake/make-dist.sh --find-djgpp)"; then \
	  PATH="$$djgpp_bin:$$PATH" $(MAKE) dos DOS_BUILD=$(DOS_BUILD) JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)"; \
	fi
	cmake/make-dist.sh $(BUILD)/dist $(BUILD) $(WIN_BUILD) $(DOS_BUILD)

test-dist: export WINEDEBUG = -all
test-dist: export WINEPREFIX = $(abspath $(WIN_BUILD))/wine
test-dist: dist
	cmake/check-dist.sh $(BUILD)/dist $(JOBS); \
	  status=$$?; (wineserver -k 2>/dev/null || true); exit $$status
