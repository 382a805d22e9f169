#!/usr/bin/env bash
# Orvane's main job on a demo shop: Vendara's fiscal queue on a real PostgreSQL turned into
# CF-e-SAT coupons by the orvane program and the SAT emulator, then a summary.
#
# On a fresh Debian 12 machine it installs the packages and builds what it runs first (a no-op
# once done).
# It sets up, from the files in scripts/demo/:
#   - the throwaway PostgreSQL (scripts/pg.sh; the one already running is used as it is);
#   - the shop's Vendara database "orvane_demo" (settings rows, the SAT row pointing at
#     libsatemu.so, orders with a delivery entry, an FCO document with linked orders) and a
#     database playing the maker's stores (XML backup and error reports);
#   - a program folder, BUILD_DIR/demo/loja, with ZVCFGCFI.INI, Orvane.ini, the emulator's
#     settings and "desenv.set" (development mode: the backup goes to the local server);
#   - the day's sales queued as Vendara queues them, one of them refused by the device.
# Then it runs "orvane --sem-janela --pasta … --ate-esvaziar" with a liveness request waiting,
# queues the cancellation of the last coupon and runs it again. DEMO_JANELA=1 with a display
# shows the window instead (close it to see the summary). Everything is made anew at each run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

if [ "${DEMO_SEM_CONSTRUIR:-0}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
  # Only what the demo runs: the program, orvane-tool and the emulator. The tests and the
  # benchmarks wait for the test command, which builds the rest into the same folder. The
  # configuration picks up ccache when it is installed.
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" -j "$(nproc)" --target orvane orvane-tool satemu
fi

tool="$build/tools/orvane-tool/orvane-tool"
lib="$build/tools/satemu/libsatemu.so"
# The program with the window when it was built, else the headless one.
orvane=""
for f in "$build/src/gui/orvane" "$build/src/app/orvane"; do
  [ -x "$f" ] && { orvane="$f"; break; }
done
for f in "$tool" "$lib" "$orvane"; do
  [ -n "$f" ] && [ -e "$f" ] || { echo "demo: ${f:-the orvane program} is not built (bash scripts/build.sh)" >&2; exit 1; }
done

demo="$build/demo"
pasta="$demo/loja"
banco=orvane_demo
fabricante=orvane_demo_fabricante
export PGPASSWORD='tbuk6h1j0s5' PGOPTIONS='-c client_min_messages=warning'
PGBIN="${PGBIN:-/usr/lib/postgresql/15/bin}"
sql() { "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p 1987 -U postgres "$@"; }
if [ -t 1 ]; then
  titulo() { printf '\n\033[1m== %s\033[0m\n' "$1"; }
else
  titulo() { printf '\n== %s\n' "$1"; }
fi
fila() { "$tool" fila --pasta "$pasta" "$@"; }

# A program left running by an interrupted earlier demo (only the one this script started).
if [ -f "$demo/orvane.pid" ]; then
  antigo="$(cat "$demo/orvane.pid")"
  if [ -n "$antigo" ] && kill -0 "$antigo" 2>/dev/null &&
     tr '\0' ' ' </proc/"$antigo"/cmdline 2>/dev/null | grep -q -- "--pasta $pasta"; then
    kill "$antigo" 2>/dev/null || true
    sleep 1
  fi
fi
rm -rf "$demo"
mkdir -p "$pasta"

titulo "Banco de dados"
bash "$root/scripts/pg.sh" start
for b in "$banco:vendara_modelo" "$fabricante:remoto_modelo"; do
  sql -d postgres -c "DROP DATABASE IF EXISTS ${b%%:*} WITH (FORCE)" \
      -c "CREATE DATABASE ${b%%:*} TEMPLATE ${b##*:}"
done
sql -d "$banco" -f "$root/scripts/demo/vendara.sql"
echo "UPDATE ZVEDFCFI SET CFIDLLEDF = :'lib';" | sql -d "$banco" -v lib="$lib"
echo "Vendara: $banco; lojas do fabricante: $fabricante (127.0.0.1:1987)"

# The program folder, as the shop's technician leaves it.
printf '[LocalDados]\r\nLOJA=127.0.0.1\\%s|demo\r\n[ModoSistema]\r\nSenhaSegura=Nao\r\n' "$banco" \
  >"$pasta/ZVCFGCFI.INI"
cat >"$pasta/Orvane.ini" <<INI
[Geral]
NumeroDoEmissor=1
IniciarAtivo=1
DesativaBackup=0
ExibirEmPrimeiroPlano=0

; desenv.set sends the backup to 127.0.0.1:1987 as postgres; the store and the support
; database of the maker are played by one local database.
[Remoto]
BackupBanco=$fabricante
ErrosHost=127.0.0.1
ErrosPorta=1987
ErrosBanco=$fabricante
ErrosUsuario=postgres
INI
cat >"$pasta/satemu.ini" <<INI
[dispositivo]
pasta_estado=$demo/satemu-estado
pasta_esquemas=$root/tools/satemu/esquemas
razao_social=AUTO POSTO E CONVENIENCIA SAO JORGE LTDA
nome_fantasia=POSTO SAO JORGE
logradouro=AVENIDA DO ESTADO
numero=4500
bairro=CAMBUCI
municipio=SAO PAULO
cep=01516000
INI
# Vendara's registry values for the error reports, and no internet needed for them.
printf '[HKEY_CURRENT_USER\\SOFTWARE\\Brenholt\\Vendara]\nEmissorCupomFiscal=1\nCaixa=1\n' >"$pasta/registro.ini"
touch "$pasta/desenv.set"
export SATEMU_INI="$pasta/satemu.ini" ORVANE_REGISTRO="$pasta/registro.ini"
export ORVANE_URL_IP="${ORVANE_URL_IP:-http://127.0.0.1:9/json}"

titulo "Vendas do dia na fila (como o Vendara as grava)"
for ini in "$root"/scripts/demo/vendas/*.ini; do
  nome="$(basename "$ini" .ini)" # NN-ORIGEM-OPERACAO
  origem="$(cut -d- -f2 <<<"$nome")"
  operacao="$(cut -d- -f3 <<<"$nome")"
  fila venda "$ini" --emissor 1 --origem "$origem" --operacao "$operacao" --loja 1 --serie 900004019
done

rodar_orvane() { # $1: log file
  local rc=0
  (cd "$pasta" && exec timeout 120 "$orvane" --sem-janela --pasta "$pasta" --ate-esvaziar --limite-segundos 90) &
  echo $! >"$demo/orvane.pid"
  wait $! || rc=$?
  rm -f "$demo/orvane.pid"
  if [ "$rc" -ne 0 ]; then
    echo "demo: orvane ended with status $rc" >&2
    exit 1
  fi
}

teste_vida() {
  local rc=0
  fila teste --emissor 1 --espera 30 || rc=$?
  echo "$rc" >"$demo/teste.rc"
}

# Waits until PED-1004 is issued and its copy is in the maker's store (so that the store shows
# the sale and, later, its cancellation), while the program `pid` runs.
esperar_copia_1004() { # seconds, pid
  local i
  for i in $(seq 1 "$1"); do
    [ "$(sql -d "$banco" -tA -c "SELECT CFIPRCNFC || '/' || (CFIBK1NFC = ' ') FROM ZVNFCCFI WHERE CFIORINFC = 'PED' AND CFIOPENFC = 1004")" = "CE/true" ] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 1
  done
  return 1
}

cancelar() {
  titulo "Cancelamento do último cupom (PED-1004), pedido pelo caixa"
  fila cancelar "$root/scripts/demo/cancelamento.ini" --operacao 1004 --origem PED
}

sem_janela() {
  titulo "Orvane processa a fila (com um pedido de sinal de vida do Vendara esperando)"
  if [ -z "${vida:-}" ]; then
    teste_vida &
    vida=$!
    sleep 1
  fi
  rodar_orvane
  wait "$vida" || true
  cancelar
  titulo "Orvane de novo, para o cancelamento"
  rodar_orvane
}

if [ "${DEMO_JANELA:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  titulo "Orvane com a janela (feche-a para ver o resumo)"
  (cd "$pasta" && exec "$orvane" --pasta "$pasta") &
  janela=$!
  echo "$janela" >"$demo/orvane.pid"
  teste_vida &
  vida=$!
  if esperar_copia_1004 90 "$janela"; then
    cancelar
    echo "(a cópia do cancelamento segue em até 5 s; depois feche a janela)"
    wait "$janela" || true
    wait "$vida" || true
  elif ! kill -0 "$janela" 2>/dev/null; then
    # A build without the window says so and ends at once: show the headless run instead
    # (it answers the liveness request already waiting).
    echo "demo: the window did not run; the headless run follows" >&2
    sem_janela
  else
    echo "demo: PED-1004 was not issued and copied in time; no cancellation queued" >&2
    wait "$janela" || true
    wait "$vida" || true
  fi
  rm -f "$demo/orvane.pid"
else
  sem_janela
fi

titulo "Resumo: a fila do Vendara"
fila listar
titulo "Pedidos e documentos do Vendara depois dos cupons"
sql -d "$banco" -P footer=off -c "SELECT 'PED' AS origem, CFICODPED AS codigo, CFISTAPED AS status, CFINCFPED AS cupom, CFITPNPED AS docs FROM ZVPEDCFI UNION ALL SELECT 'FCO', CFICODFCO, CFISTAFCO, CFINCFFCO, CFITPNFCO FROM ZVFCOCFI ORDER BY 1 DESC, 2" \
  -c "SELECT CFIPETMPE AS entrega, CFICODMPE AS seq, CFICPLMPE AS historico FROM ZVMPECFI ORDER BY 2" \
  -c "SELECT CFIOPEMTC AS cupom_canc, CFIUSUMTC AS operador, CFIDESMTC AS justificativa FROM ZVMTCCFI"
titulo "Cópias no armazenamento do fabricante (ZVXMLNFE)"
sql -d "$fabricante" -P footer=off -c "SELECT CFINUMXML AS cupom, CASE CFIOPEXML WHEN 'C' THEN 'cancelamento' ELSE 'venda' END AS tipo, CFIVALXML AS total, CFICHVXML AS chave, CFINCLXML AS cliente FROM ZVXMLNFE ORDER BY SR_RECNO"
titulo "Relatórios de erro enviados ao fabricante (ZVERROS)"
sql -d "$fabricante" -P footer=off -c "SELECT data, hora, substring(erro from 'Operação: ([^\\r\\n]*)') AS operacao, left(substring(erro from 'Status [^\\r\\n]*'), 90) AS erro FROM ZVERROS ORDER BY id"
pendentes="$(sql -d "$banco" -tA -c "SELECT COUNT(*) FROM ZVODECFI")"
[ "$pendentes" = 0 ] || echo "($pendentes ainda na fila local ZVODECFI: o envio é a cada 10 s)"
titulo "Conciliação dos cupons gravados com a fila"
fila conciliar || true
titulo "Arquivos"
echo "Cupons autorizados:"
find "$pasta/SATCFe" \( -path '*/Enviados/*' -o -path '*/Cancelados/*' \) -name '*.xml' | sort | sed 's/^/  /'
echo "Log do dia:"
find "$pasta/SATCFe" -name 'SATCFe-*.LOG' | sort | sed 's/^/  /'

# What the demo promises, checked: every sale issued but the refused one, the cancellation made,
# the liveness request answered, every coupon and the cancellation in the maker's store.
falhas=()
estado="$(sql -d "$banco" -tA -c "SELECT string_agg(CFIORINFC || '-' || CFIOPENFC || ':' || CFIPRCNFC, ' ' ORDER BY CFIORINFC, CFIOPENFC) FROM ZVNFCCFI WHERE CFIPRCNFC NOT IN ('TS', 'CT')")"
esperado="FCO-3001:CE PED-1001:CE PED-1002:CE PED-1003:CE PED-1004:CC PED-1005:ER"
[ "$estado" = "$esperado" ] || falhas+=("queue: $estado (expected $esperado)")
recusa="$(sql -d "$banco" -tA -c "SELECT CFIRETNFC FROM ZVNFCCFI WHERE CFIOPENFC = 1005")"
[[ "$recusa" == 6010\ -\ * ]] || falhas+=("the refused sale carries no device reason: '$recusa'")
[ "$(sql -d "$banco" -tA -c "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CT'")" -ge 1 ] ||
  falhas+=("the liveness request was not answered")
[ "$(cat "$demo/teste.rc" 2>/dev/null)" = 0 ] || falhas+=("orvane-tool fila teste got no answer")
copias="$(sql -d "$fabricante" -tA -c "SELECT COUNT(*) FILTER (WHERE CFIOPEXML <> 'C') || '/' || COUNT(*) FILTER (WHERE CFIOPEXML = 'C') FROM ZVXMLNFE")"
[ "$copias" = "5/1" ] || falhas+=("maker's store holds $copias sale/cancellation copies (expected 5/1)")
if [ ${#falhas[@]} -gt 0 ]; then
  printf 'demo: %s\n' "${falhas[@]}" >&2
  exit 1
fi

# What happened and where to look next, for someone who has never seen the program.
relativo() { case "$1" in "$PWD"/*) printf '%s' "${1#"$PWD"/}" ;; *) printf '%s' "$1" ;; esac; }
log_dia="$(find "$pasta/SATCFe" -name 'SATCFe-*.LOG' | sort | tail -n 1)"
titulo "O que aconteceu"
echo "6 vendas entraram na fila do Vendara. O Orvane fez 5 cupons fiscais no emulador do SAT"
echo "(o último, PED-1004, foi cancelado depois a pedido do caixa) e o SAT recusou 1 venda"
echo "(PED-1005: ${recusa})."
echo "O pedido de sinal de vida do Vendara foi respondido, e os cupons e o cancelamento foram"
echo "copiados para o armazenamento do fabricante."
titulo "Onde olhar agora"
echo "  a janela do Orvane, nesta loja (com uma tela):"
echo "      DEMO_JANELA=1 bash $(relativo "$root/scripts/demo.sh")"
echo "  a fila do Vendara:"
echo "      $(relativo "$tool") fila listar --pasta $(relativo "$pasta")"
echo "  o diagnóstico que um técnico faz na loja:"
echo "      SATEMU_INI=$(relativo "$pasta")/satemu.ini $(relativo "$tool") diagnostico --pasta $(relativo "$pasta")"
echo "  o log do dia:"
echo "      less $(relativo "$log_dia")"
