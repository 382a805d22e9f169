#!/usr/bin/env bash
# Pictures of the real window for reviewing its layout: the program runs under a virtual X
# server on a small demo database of its own, starts by itself ("Iniciar ativo") with a SAT
# serial that does not match the device's, is deactivated, given the right serial and activated
# again, issues a few sales and one cancellation on the SAT emulator, and is then driven as an
# operator would drive it (deactivate, click "Configurações", type the access code, set the
# emitter number to 0 and try to activate).
#
#   bash scripts/screenshot.sh
#
# Writes to BUILD_DIR/screenshots (default build/screenshots):
#   serie.png          the monitoring page while active, with the serial mismatch: a message
#                      whose lines break with a lone CR, "Configurações" dimmed
#   monitoramento.png  the monitoring page while active: counters, coloured log lines
#   erro.png           the error box of the refused sale
#   senha.png          the access-code prompt, its input masked
#   configuracao.png   the configuration page
#   saude.png          the SAT health indicator in amber (a certificate about to expire), with
#                      its tooltip
#   mensagem.png       the message box of an activation without an emitter number
# The build folder must be configured with ORVANE_GUI=ON (the default). The throwaway
# PostgreSQL server of scripts/pg.sh is started when it is not running and left running.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
saida="$build/screenshots"
programa="$saida/programa"
# One database per build folder, so that two trees can take their pictures at once.
banco="orvane_capturas_$(printf '%s' "$build" | md5sum | cut -c1-8)"
export PGPASSWORD='tbuk6h1j0s5'
PSQL=(psql -X -q -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p 1987 -U postgres)

sql() { "${PSQL[@]}" -d "$banco" -c "$1"; }

falha() {
  echo "screenshot: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the SQL $2 to answer $3.
esperar_sql() {
  local limite=$(( $(date +%s) + $1 ))
  until [ "$(sql "$2")" = "$3" ]; do
    [ "$(date +%s)" -lt "$limite" ] || return 1
    sleep 0.5
  done
}

# ---------------------------------------------------------------------------------------------
# Inside the virtual X server.
if [ "${1:-}" = "--na-tela" ]; then
  "$build/src/gui/orvane" --pasta "$programa" >"$saida/orvane.out" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  janela="$(timeout 30 xdotool search --sync --name '^Orvane 1\.0\.012$' | head -n 1)" ||
    falha "the window did not appear (see $saida/orvane.out)"

  # The SAT row names another serial than the device's: the check at activation says so in red.
  limite=$(( $(date +%s) + 30 ))
  until grep -rqs 'diferente da retornada' "$programa/SATCFe"; do
    [ "$(date +%s)" -lt "$limite" ] || falha "the serial mismatch was not logged"
    sleep 0.5
  done
  sleep 1
  import -window "$janela" "$saida/serie.png"
  # Deactivate (the question's default button is "&Sim"), set the right serial, hand the sales
  # to this emitter and activate again.
  xdotool mousemove --window "$janela" 104 469 click 1
  pergunta="$(timeout 10 xdotool search --sync --name '^Confirm$' | head -n 1)" ||
    falha "the deactivation question did not appear"
  xdotool windowfocus --sync "$pergunta" key Return
  sleep 2
  sql "UPDATE ZVEDFCFI SET CFISEREDF = '900004019'; UPDATE ZVNFCCFI SET CFIECFNFC = 1"
  xdotool mousemove --window "$janela" 104 469 click 1

  # Four sales become coupons; the one without a SAT serial is refused with a red line and an
  # error box, which the operator closes.
  limite=$(( $(date +%s) + 90 ))
  until [ "$(sql "SELECT COUNT(*) FILTER (WHERE CFIPRCNFC = 'CE') || '/' ||
                         COUNT(*) FILTER (WHERE CFIPRCNFC = 'ER') FROM ZVNFCCFI")" = "4/1" ]; do
    [ "$(date +%s)" -lt "$limite" ] ||
      falha "the sales were not processed: $(sql "SELECT string_agg(CFIPRCNFC, ' ') FROM ZVNFCCFI")"
    for caixa in $(xdotool search --name '^Erro$' 2>/dev/null); do
      [ -f "$saida/erro.png" ] || import -window "$caixa" "$saida/erro.png"
      xdotool windowfocus --sync "$caixa" key Return || true
    done
    sleep 0.5
  done
  # Vendara asks for the last coupon to be cancelled.
  sql "UPDATE ZVNFCCFI SET CFIPRCNFC = 'CN', CFICMDNFC = E'[Identificacao]\\r\\nIde_usuario=GERENTE\\r\\n[Evento]\\r\\nJustificativa=Cliente desistiu da compra\\r\\n'
       WHERE SR_RECNO = (SELECT MAX(SR_RECNO) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE')"
  esperar_sql 30 "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CC'" "1" ||
    falha "the cancellation was not processed"
  sleep 3 # the counters are redrawn at the end of each tick
  import -window "$janela" "$saida/monitoramento.png"

  # The health indicator's tooltip, a window of its own: the screen is cut to the main window.
  # Tooltips show over the active window only, and after the mouse moves inside the widget.
  xdotool windowfocus --sync "$janela" || true
  xdotool mousemove --window "$janela" 90 320
  sleep 0.3
  xdotool mousemove --window "$janela" 100 330
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$janela")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$saida/saude.png"

  # Deactivate (the question's default button is "&Sim"), then open the configuration page.
  xdotool mousemove --window "$janela" 104 469 click 1
  pergunta="$(timeout 10 xdotool search --sync --name '^Confirm$' | head -n 1)" ||
    falha "the deactivation question did not appear"
  xdotool windowfocus --sync "$pergunta" key Return
  sleep 2
  xdotool mousemove --window "$janela" 250 496 click 1
  prompt="$(timeout 10 xdotool search --sync --name '^Senha$' | head -n 1)" ||
    falha "the access-code prompt did not appear"
  xdotool windowfocus --sync "$prompt"
  xdotool type --delay 40 hvkrzdtlw
  sleep 0.5
  import -window "$prompt" "$saida/senha.png"
  xdotool key Return
  sleep 1.5
  import -window "$janela" "$saida/configuracao.png"

  # Emitter number 0, confirmed; activating then stops at once with a message box.
  xdotool mousemove --window "$janela" 36 145 click 1 key ctrl+a type 0
  xdotool mousemove --window "$janela" 92 485 click 1
  sleep 1
  xdotool mousemove --window "$janela" 104 469 click 1
  caixa="$(timeout 10 xdotool search --sync --onlyvisible --name '^Orvane$' | head -n 1)" ||
    falha "the message box of the activation without an emitter did not appear"
  sleep 0.5
  import -window "$caixa" "$saida/mensagem.png"
  xdotool windowfocus --sync "$caixa" key Return
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# Set-up: packages, build, database, program folder.
bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DORVANE_BENCH=OFF
fi
grep -q '^ORVANE_GUI:BOOL=ON' "$build/CMakeCache.txt" ||
  falha "$build is configured without the window (ORVANE_GUI=OFF)"
cmake --build "$build" --target orvane satemu satemu-admin
bash "$root/scripts/pg.sh" start

"${PSQL[@]}" -d postgres -c "DROP DATABASE IF EXISTS $banco WITH (FORCE)"
"${PSQL[@]}" -d postgres -c "CREATE DATABASE $banco TEMPLATE vendara_modelo"

lib="$build/tools/satemu/libsatemu.so"
# Vendara's settings (the company name scrambled as Vendara keeps it) and emitter 1's SAT row.
sql "INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES
     ('CFINLJCFG', '1', '', ''), ('CFIRIFCFG', '4', '', ''), ('CFISERCFG', '4711', '', ''),
     ('CFIVERCFG', '3.12', '', '4.01'), ('CFIRLSCFG', '168', '', '7'),
     ('CFIVEXCFG', '55', '', '130'), ('CFICNXCFG', 'S', '', ''), ('CFIFANCFG', 'LOJA DEMO', '', ''),
     ('CFINOMCFG', '41944675371926210539040236723649126431964022041308170971195916231663087927081966519937270541316705710298330114962102', '', '')"
sql "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, CFICNCEDF,
       CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, CFIPGCEDF, CFIUT8EDF,
       CFIVSAEDF, CFIRPREDF)
     VALUES ('SAT', 1, '7', '900004018', '$lib', '08723218000186', '149626224113', '123123', '2',
       '16716114000172', 'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 0, 'S',
       '0,08', '1')"

# The sale INI text as Vendara writes it: one item, paid in cash.
venda() { # operation, product, description, quantity, unit price, payment
  printf '%s' "[Identificacao]\r\nNumeroCaixa=1\r\n[Emitente]\r\nEmit_CRT=crtSimplesNacional\r\n[Destinatario]\r\nDest_CNPJCPF=\r\nDest_xNome=\r\n[Itens]\r\nnProdItens=1\r\n001_Prod_cCod=$1\r\n001_Prod_cProd=$2\r\n001_Prod_xProd=$3\r\n001_Prod_uCom=UN\r\n001_Prod_qCom=$4\r\n001_Prod_vUnCom=$5\r\n001_Prod_CFOP=5102\r\n001_Prod_NCM=61091000\r\n001_Prod_Imposto_ICMS_orig=0\r\n001_Prod_Imposto_ICMS_CST=102\r\n001_Prod_Imposto_ICMS_TRI=T01\r\n001_Prod_Imposto_PIS_CST=49\r\n001_Prod_Imposto_COFINS_CST=49\r\n[Pagamentos]\r\nnPagItens=1\r\n001_tPag=01\r\n001_vPag=$6\r\n"
}
enfileirar() { # operation, SAT serial, INI
  # Queued for another emitter until the serial is set right (see --na-tela).
  sql "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, CFIORINFC,
         CFIOPENFC, CFINLJNFC, CFINSENFC)
       VALUES ('SAT', 9, 'EN', E'$3', '1.0.012', 'PED', $1, 1, '$2')"
}
enfileirar 101 900004019 "$(venda 4711 7890000000017 'CAMISETA BASICA' 2 '39,90' '79,80')"
enfileirar 102 900004019 "$(venda 4712 7890000000024 'BERMUDA JEANS' 1 '89,00' '89,00')"
enfileirar 103 '' "$(venda 4713 7890000000031 'MEIA ESPORTIVA' 3 '12,50' '37,50')"
enfileirar 104 900004019 "$(venda 4714 7890000000048 'BONE ABA CURVA' 1 '45,00' '50,00')"
enfileirar 105 900004019 "$(venda 4715 7890000000055 'CHINELO' 1 '24,90' '24,90')"

rm -rf "$programa" "$saida"/*.png
mkdir -p "$programa"
printf '[LocalDados]\r\nLOJA=127.0.0.1\\%s|demo\r\n[ModoSistema]\r\nSenhaSegura=Nao\r\n' "$banco" \
  >"$programa/ZVCFGCFI.INI"
printf '[Geral]\r\nNumeroDoEmissor=1\r\nIniciarAtivo=1\r\nDesativaBackup=1\r\n' >"$programa/Orvane.ini"
cat >"$programa/satemu.ini" <<INI
[dispositivo]
pasta_estado=$programa/emu
pasta_esquemas=$root/tools/satemu/esquemas
INI
export SATEMU_INI="$programa/satemu.ini"
# The device reports a certificate that expires in twelve days: the health indicator is amber.
"$build/tools/satemu/satemu-admin" saude certificado_vencimento=+12d >/dev/null
export BUILD_DIR="$build"

# A plain X server without a window manager: the window shows without decorations.
xvfb-run -a -s "-screen 0 1024x720x24 -dpi 96" bash "$0" --na-tela
"${PSQL[@]}" -d postgres -c "DROP DATABASE IF EXISTS $banco WITH (FORCE)"
echo "screenshot: $(ls "$saida"/*.png | tr '\n' ' ')"
