#!/usr/bin/env bash
# Starts and stops satemu-ponte-servidor for the Windows tests under Wine.
#   ponte.sh iniciar SERVIDOR PASTA INI...   a new emulated device in PASTA (satemu.ini answering
#                                            in Windows-1252, state under PASTA/estado) or, with
#                                            SATEMU_INI set, the device that file describes; the
#                                            server on a free loopback port, its address and port
#                                            written to each INI; returns once it answers
#   ponte.sh parar PASTA                     stops the server that `iniciar` started there
set -euo pipefail
acao="${1:-}"
case "$acao" in
iniciar)
    servidor="$2" pasta="$3"
    shift 3
    bash "$0" parar "$pasta" || true
    rm -rf "$pasta"
    mkdir -p "$pasta"
    if [ -z "${SATEMU_INI:-}" ]; then
        export SATEMU_INI="$pasta/satemu.ini"
        printf '[dispositivo]\npasta_estado=%s/estado\ncodigo_pagina=WINDOWS-1252\n' "$pasta" >"$SATEMU_INI"
    fi
    inis=()
    for ini in "$@"; do
        rm -f "$ini"
        inis+=(--escrever-ini "$ini")
    done
    nohup "$servidor" --endereco "${SATEMU_PONTE_ENDERECO:-127.0.0.1}" \
        "${inis[@]}" >"$pasta/servidor.log" 2>&1 </dev/null &
    echo $! >"$pasta/servidor.pid"
    for _ in $(seq 100); do
        if grep -q "atendendo em" "$pasta/servidor.log" 2>/dev/null; then
            cat "$pasta/servidor.log"
            exit 0
        fi
        kill -0 "$(cat "$pasta/servidor.pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "satemu-ponte-servidor não iniciou:" >&2
    cat "$pasta/servidor.log" >&2
    exit 1
    ;;
parar)
    pasta="$2"
    [ -f "$pasta/servidor.pid" ] || exit 0
    kill "$(cat "$pasta/servidor.pid")" 2>/dev/null || true
    rm -f "$pasta/servidor.pid"
    ;;
*)
    echo "uso: ponte.sh iniciar SERVIDOR PASTA INI... | parar PASTA" >&2
    exit 1
    ;;
esac
