# Debian 12 packages the project needs: build tools, libraries, test and benchmark frameworks,
# and what the Debian package needs to find its runtime dependencies (dpkg-shlibdeps, file).
DEPS := g++ cmake ninja-build pkg-config \
        libboost1.81-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpcre2-dev \
        libicu-dev libspdlog-dev libfmt-dev libhowardhinnant-date-dev \
        libgtest-dev libgmock-dev libsqlite3-dev libbenchmark-dev \
        dpkg-dev file

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
PREFIX ?= /usr/local

.PHONY: deps build run test bench install package

deps:
	@missing=""; \
	for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/brimwell-server

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD_DIR)/brimwell-bench

# The binary to $(PREFIX)/bin and the systemd user unit to $(PREFIX)/lib/systemd/user, below
# $(DESTDIR) when given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package, in $(BUILD_DIR).
package: build
	cmake --build $(BUILD_DIR) --target package
