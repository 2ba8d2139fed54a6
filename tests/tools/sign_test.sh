#!/usr/bin/env bash
# make sign's script with a throwaway code-signing certificate (made here with openssl), on a
# copy of the shipped binaries: every binary signed and verified, with a certificate and key and
# again with a PFX and its password (the second signing replaces the first); a signed binary
# with one byte changed, and a binary signed by another certificate, fail the verification.
# Usage: sign_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shipped=(Uninstall.exe UninstallQuiet.exe UninstallEnglish.dll UninstallArabic.dll Kvrsrc64.dll VxDIFxAPI.dll)
failures=0
check() { if "$@"; then echo "ok: ${*: -1}"; else echo "FAILED: $*" >&2; failures=$((failures + 1)); fi; }

mkdir "$work/out"
for name in "${shipped[@]}"; do cp "$build/out/$name" "$work/out/"; done

# The throwaway certificates: ours, and a stranger's.
for who in ours stranger; do
  openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Vellix test signing ($who)" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$work/$who.key" -out "$work/$who.pem" 2>/dev/null
done
openssl pkcs12 -export -in "$work/ours.pem" -inkey "$work/ours.key" -passout pass:throwaway -out "$work/ours.pfx"

verify_all() {
  local name ok=0
  for name in "${shipped[@]}"; do
    osslsigncode verify -CAfile "$work/ours.pem" -in "$work/out/$name" >/dev/null 2>&1 || { echo "  $name does not verify" >&2; ok=1; }
  done
  return $ok
}
signature_count() { osslsigncode verify -CAfile "$work/ours.pem" -in "$1" 2>/dev/null | grep -c '^Signature Index' || true; }

check env -u PFX CERT="$work/ours.pem" KEY="$work/ours.key" SIGN_DIR="$work/out" bash "$top/tools/sign.sh"
check verify_all
check env -u CERT -u KEY PFX="$work/ours.pfx" PFX_PASSWORD=throwaway SIGN_DIR="$work/out" bash "$top/tools/sign.sh"
check verify_all
check test "$(signature_count "$work/out/UninstallQuiet.exe")" = 1

# A wrong password is refused before anything is signed.
check bash -c "! env -u CERT -u KEY PFX='$work/ours.pfx' PFX_PASSWORD=wrong SIGN_DIR='$work/out' bash '$top/tools/sign.sh' 2>/dev/null"

# One byte changed after signing (in the code, far from the signature): the signature no longer holds.
cp "$work/out/Uninstall.exe" "$work/tampered.exe"
python3 -c "import sys; f = open(sys.argv[1], 'r+b'); f.seek(5000); b = f.read(1)[0]; f.seek(5000); f.write(bytes([b ^ 0xFF]))" "$work/tampered.exe"
check bash -c "! cmp -s '$work/tampered.exe' '$work/out/Uninstall.exe'"
check bash -c "! osslsigncode verify -CAfile '$work/ours.pem' -in '$work/tampered.exe' >/dev/null 2>&1"
# Signed by a stranger: does not verify against our certificate.
check bash -c "! osslsigncode verify -CAfile '$work/stranger.pem' -in '$work/out/Kvrsrc64.dll' >/dev/null 2>&1"

[ "$failures" = 0 ] || { echo "sign_test: $failures check(s) failed" >&2; exit 1; }
echo "sign_test: every shipped binary signed and verified"
