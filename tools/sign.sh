#!/usr/bin/env bash
# Signs every binary the suite ships (Authenticode, SHA-256) with Debian's osslsigncode, in place,
# and verifies each signature against the signing certificate's chain afterwards.
# Usage (normally through `make sign`):
#   CERT=cert.pem KEY=key.pem [KEY_PASSWORD=...] tools/sign.sh
#   PFX=cert.pfx [PFX_PASSWORD=...] tools/sign.sh
# Optional: TIMESTAMP=URL (an RFC 3161 time-stamp server; without one a signature ends with the
# certificate's validity), CHAIN=file (intermediate certificates for the verification, PEM),
# BUILD_DIR (default build), SIGN_DIR (what to sign; default BUILD_DIR/out).
# A password is handed to osslsigncode in a file readable only by this user, never on a command
# line that other users could read in the process list. A binary signed before is signed anew.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$top/build}")
dir=$(realpath -m "${SIGN_DIR:-$build/out}")
shipped=(Uninstall.exe UninstallQuiet.exe UninstallEnglish.dll UninstallArabic.dll Kvrsrc64.dll VxDIFxAPI.dll)

fail() { echo "sign: $*" >&2; exit 1; }
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (make bootstrap installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

credentials=()
chain_for_verify=()
if [ -n "${PFX:-}" ]; then
  [ -z "${CERT:-}${KEY:-}" ] || fail "give CERT and KEY, or PFX, not both"
  [ -f "$PFX" ] || fail "no such PFX file: $PFX"
  credentials=(-pkcs12 "$PFX")
  printf '%s' "${PFX_PASSWORD:-}" > "$work/password"
  credentials+=(-readpass "$work/password")
  # The certificate and the chain the PFX holds, for the verification.
  openssl pkcs12 -in "$PFX" -nokeys -passin "file:$work/password" -out "$work/certs.pem" 2>/dev/null ||
    openssl pkcs12 -legacy -in "$PFX" -nokeys -passin "file:$work/password" -out "$work/certs.pem" ||
    fail "the PFX cannot be read with that password"
  chain_for_verify=(-CAfile "$work/certs.pem")
elif [ -n "${CERT:-}" ] && [ -n "${KEY:-}" ]; then
  [ -f "$CERT" ] || fail "no such certificate file: $CERT"
  [ -f "$KEY" ] || fail "no such key file: $KEY"
  credentials=(-certs "$CERT" -key "$KEY")
  if [ -n "${KEY_PASSWORD:-}" ]; then
    printf '%s' "$KEY_PASSWORD" > "$work/password"
    credentials+=(-readpass "$work/password")
  fi
  chain_for_verify=(-CAfile "$CERT")
else
  fail "give CERT=... KEY=... (PEM or DER), or PFX=... with PFX_PASSWORD=..."
fi
if [ -n "${CHAIN:-}" ]; then
  cat "${chain_for_verify[1]}" "$CHAIN" > "$work/verify.pem"
  chain_for_verify=(-CAfile "$work/verify.pem")
fi

timestamp=()
[ -z "${TIMESTAMP:-}" ] || timestamp=(-ts "$TIMESTAMP")

for name in "${shipped[@]}"; do
  file="$dir/$name"
  [ -f "$file" ] || fail "$file is missing: build the suite first"
  unsigned="$work/$name.unsigned"
  # A signature of an earlier run is taken off first: signing adds one, it never replaces it.
  osslsigncode remove-signature -in "$file" -out "$unsigned" >/dev/null 2>&1 || cp "$file" "$unsigned"
  osslsigncode sign "${credentials[@]}" -h sha256 -n "Vellix Printer Suite" "${timestamp[@]}" \
    -in "$unsigned" -out "$work/$name.signed" >/dev/null || fail "$name could not be signed"
  osslsigncode verify "${chain_for_verify[@]}" -in "$work/$name.signed" >"$work/$name.verify" 2>&1 ||
    { cat "$work/$name.verify" >&2; fail "the signature of $name does not verify"; }
  # Replaced whole, so that a reader never sees half a file.
  cp "$work/$name.signed" "$file.signing"
  mv -f "$file.signing" "$file"
  echo "sign: $name signed and verified"
done
