#!/usr/bin/env python3
"""libimgscale as another project meets it: installed into a temporary prefix
with cmake --install (the library and development components alone), a small
program built against it with find_package(imgscale) and with pkg-config, and
run (with a second program, every channel count through views of many
layouts); the shared library exports the public API and nothing else.

Environment: IMGSCALE_BUILD_DIR (the build folder); IMGSCALE_CONSUMER_CXX and
IMGSCALE_CONSUMER_FLAGS, the compiler and the extra flags the program is
built with (a sanitizer build's, so that its runtime is in the program)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("IMGSCALE_BUILD_DIR", "")
CXX = os.environ.get("IMGSCALE_CONSUMER_CXX") or "c++"
FLAGS = os.environ.get("IMGSCALE_CONSUMER_FLAGS", "").split()


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=240, **kwargs)


class InstalledLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="imgscale-library-")
        cls.prefix = os.path.join(cls.work, "prefix")
        for component in ("library", "development"):
            done = run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix, "--component", component])
            if done.returncode != 0:
                raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)
        libraries = [os.path.join(folder, name) for folder, _, names in os.walk(cls.prefix) for name in names
                     if name.startswith("libimgscale.so")]
        cls.libdir = os.path.dirname(sorted(libraries)[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def run_consumer(self, program):
        done = run([program], env=dict(os.environ, LD_LIBRARY_PATH=self.libdir))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("consumer: all checks hold", done.stdout)
        self.assertIn("lanczos3: ", done.stdout)

    def test_installs_the_header_the_library_and_its_package_files(self):
        found = sorted(os.path.relpath(os.path.join(folder, name), self.prefix)
                       for folder, _, names in os.walk(self.prefix) for name in names)
        lib = os.path.relpath(self.libdir, self.prefix)
        for name in ("include/imgscale/imgscale.h", f"{lib}/libimgscale.so", f"{lib}/libimgscale.so.0",
                     f"{lib}/pkgconfig/imgscale.pc", f"{lib}/cmake/imgscale/imgscaleConfig.cmake",
                     f"{lib}/cmake/imgscale/imgscaleConfigVersion.cmake",
                     f"{lib}/cmake/imgscale/imgscaleTargets.cmake"):
            self.assertIn(name, found)
        self.assertTrue(os.path.islink(os.path.join(self.libdir, "libimgscale.so")))

    def test_soname_carries_the_abi_version(self):
        dynamic = run(["readelf", "--dynamic", os.path.join(self.libdir, "libimgscale.so")]).stdout
        self.assertRegex(dynamic, r"\(SONAME\)\s+Library soname: \[libimgscale\.so\.0\]")
        self.assertNotIn("libQt6", dynamic)

    def test_exports_the_public_api_alone(self):
        symbols = run(["nm", "-D", "--defined-only", "-C", os.path.join(self.libdir, "libimgscale.so")]).stdout
        names = [re.sub(r"@@?IMGSCALE_0$", "", line.split(" ", 2)[2]) for line in symbols.splitlines()]
        names = [name for name in names if name != "IMGSCALE_0"]
        self.assertEqual(sorted(re.sub(r"\(.*", "", name) for name in names),
                         ["imgscale::Check", "imgscale::Methods", "imgscale::Resize", "imgscale::ScaledSize"],
                         symbols)

    def test_program_builds_with_find_package_and_runs(self):
        build = os.path.join(self.work, "consumer-cmake")
        configured = run(["cmake", "-S", os.path.join(HERE, "consumer"), "-B", build, "-G", "Ninja",
                          f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_CXX_COMPILER={CXX}",
                          "-DCMAKE_CXX_FLAGS=" + " ".join(FLAGS)])
        self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
        built = run(["cmake", "--build", build])
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.run_consumer(os.path.join(build, "consumer"))
        # Every channel count through views of many layouts, in buffers that
        # end at their last byte (a sanitizer build sees any byte beyond).
        done = run([os.path.join(build, "layouts")], env=dict(os.environ, LD_LIBRARY_PATH=self.libdir))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"layouts: 1920 cases, all hold")

    def test_program_builds_with_pkg_config_and_runs(self):
        environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.libdir, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "imgscale"], env=environment)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        program = os.path.join(self.work, "consumer-pkg-config")
        built = run([CXX, *FLAGS, os.path.join(HERE, "consumer", "main.cpp"), "-o", program, *flags.stdout.split()])
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        self.run_consumer(program)


if __name__ == "__main__":
    unittest.main()
