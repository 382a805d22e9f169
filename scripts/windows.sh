#!/usr/bin/env bash
# Builds Orvane for the shops' Windows PCs (32-bit, MinGW-w64) and runs its Windows tests under
# Wine.
#
#   bash scripts/windows.sh [--janela] [--so-dependencias] [--sem-testes]
#
# 1. installs the cross compiler, Wine (32-bit) and GoogleTest's source;
# 2. builds libpq (postgresql-15) and Qt (qt6-base: Core; with --janela also Gui, Widgets and
#    the Windows platform plugin) from Debian's source packages into ORVANE_WIN_PREFIX
#    (default /opt/orvane-win), which later runs reuse;
# 3. cross-builds Orvane into BUILD_DIR (default build-win/);
# 4. runs the Windows tests under Wine in a Wine prefix of its own (BUILD_DIR/wine) — the
#    support, cfe and sat unit tests, the binding against the forwarding DLL and the headless
#    program's end-to-end run against the Linux PostgreSQL server of scripts/pg.sh (started
#    when it is not running, and left running);
# 5. with --janela, runs the window under Wine on a virtual X server, on a demo shop whose SAT
#    is the emulator behind the forwarding DLL, lets it issue a few sales and writes the picture
#    of its monitoring page to build/screenshots/windows-monitoramento.png (SCREENSHOT_DIR),
#    beside the Linux pictures of scripts/screenshot.sh.
#
# The source packages come from the machine's own apt sources: a deb-src copy of them lives in
# a private apt folder for the download and is deleted afterwards.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${ORVANE_WIN_PREFIX:-/opt/orvane-win}"
build="${BUILD_DIR:-$root/build-win}"
# The Linux side of the Windows tests: the server of the SAT emulator's forwarding DLL and the
# test that drives orvane.exe under Wine.
linux="${LINUX_BUILD_DIR:-$root/build-win-linux}"
# The newest postgresql-15 of an index is not always downloadable; this one is known to be.
PG_FONTE="${ORVANE_PG_FONTE:-15.18-0+deb12u1}"
QT_FONTE="${ORVANE_QT_FONTE:-}"
MINGW=i686-w64-mingw32
JOBS="${JOBS:-$(nproc)}"

janela=0
so_dependencias=0
testes=1
for a in "$@"; do
  case "$a" in
    --janela) janela=1 ;;
    --so-dependencias) so_dependencias=1 ;;
    --sem-testes) testes=0 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "windows.sh: opção desconhecida: $a" >&2; exit 1 ;;
  esac
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
passo() { printf '== %s (%s)\n' "$*" "$(date +%T)"; }

instalar_pacotes() {
  local pacotes=(g++-mingw-w64-i686-posix wine wine32:i386 googletest dpkg-dev
                 cmake ninja-build qt6-base-dev nlohmann-json3-dev libcli11-dev
                 fonts-dejavu-core)
  # The window's picture: a virtual X server, the grab and Wine's own fonts (the window frame's
  # buttons).
  [ $janela -eq 0 ] || pacotes+=(xvfb imagemagick fonts-wine)
  local faltam=() p
  for p in "${pacotes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltam+=("$p")
  done
  [ ${#faltam[@]} -eq 0 ] && return 0
  passo "instalando ${faltam[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${faltam[@]}"
}

# apt-get source PACKAGE[=VERSION] into the current folder, through a private apt state whose
# only entries are deb-src copies of the machine's own sources.
fonte_debian() {
  local apt="$prefix/.apt"
  rm -rf "$apt"
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$n.sources"
    n=$((n + 1))
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^deb[[:space:]]/deb-src /p' "$f" >"$apt/parts/$n.list"
    n=$((n + 1))
  done
  local opcoes=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                -o APT::Sandbox::User=root)
  apt-get "${opcoes[@]}" update -qq || echo "windows.sh: some source indexes failed" >&2
  local ok=0
  apt-get "${opcoes[@]}" source -qq "$@" && ok=1
  rm -rf "$apt"
  [ $ok -eq 1 ]
}

construir_libpq() {
  [ -f "$prefix/lib/libpq.dll.a" ] || [ -f "$prefix/lib/libpq.a" ] && [ -f "$prefix/bin/libpq.dll" ] && return 0
  passo "libpq (postgresql-15 $PG_FONTE)"
  local fontes="$prefix/fontes"
  mkdir -p "$fontes"
  if ! ls -d "$fontes"/postgresql-15-*/ >/dev/null 2>&1; then
    (cd "$fontes" && { fonte_debian "postgresql-15=$PG_FONTE" || fonte_debian postgresql-15; })
  fi
  local pg
  pg="$(ls -d "$fontes"/postgresql-15-*/ | head -1)"
  local obj="$prefix/obj/libpq"
  rm -rf "$obj" && mkdir -p "$obj"
  (cd "$obj" && "$pg/configure" --host=$MINGW --prefix="$prefix" --without-readline \
      --without-zlib --without-icu --without-openssl --without-gssapi --without-ldap \
      --disable-nls >configure.log 2>&1) || { tail -30 "$obj/configure.log"; return 1; }
  make -C "$obj/src/include" -s -j"$JOBS" >/dev/null
  make -C "$obj/src/common" -s -j"$JOBS" >/dev/null
  make -C "$obj/src/port" -s -j"$JOBS" >/dev/null
  make -C "$obj/src/interfaces/libpq" -s -j"$JOBS" >/dev/null
  make -C "$obj/src/interfaces/libpq" -s install >/dev/null
  make -C "$obj/src/include" -s install >/dev/null
  rm -rf "$obj"
}

# Qt from Debian's qt6-base, with the machine's own Qt 6 of the same version as host tools.
construir_qt() {
  local marca="$prefix/.qt-core"
  [ $janela -eq 1 ] && marca="$prefix/.qt-janela"
  [ -f "$marca" ] && return 0
  passo "Qt (qt6-base$([ $janela -eq 1 ] && echo ': Core, Gui, Widgets' || echo ': Core'))"
  local fontes="$prefix/fontes"
  mkdir -p "$fontes"
  if ! ls -d "$fontes"/qt6-base-*/ >/dev/null 2>&1; then
    local v
    v="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
    (cd "$fontes" && fonte_debian "qt6-base=${QT_FONTE:-$v}")
  fi
  local qt
  qt="$(ls -d "$fontes"/qt6-base-*/ | head -1)"
  local gui=OFF
  [ $janela -eq 1 ] && gui=ON
  local obj="$prefix/obj/qt"
  mkdir -p "$obj"
  # Debian's source drops the tablet header; sql, dbus, network, printing and concurrent are
  # not used. OpenGL and Direct2D stay at their defaults: the platform plugin needs them.
  cmake -S "$qt" -B "$obj" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DORVANE_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -dumpmachine)/cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_gui=$gui -DFEATURE_widgets=$gui -DFEATURE_icu=OFF >"$prefix/qt-configure.log" 2>&1 \
    || { tail -40 "$prefix/qt-configure.log"; return 1; }
  cmake --build "$obj" --parallel "$JOBS" >"$prefix/qt-build.log" 2>&1 \
    || { tail -40 "$prefix/qt-build.log"; return 1; }
  cmake --install "$obj" >/dev/null
  if [ $janela -eq 1 ]; then
    # The offscreen platform under Wine looks for its fonts in the prefix.
    mkdir -p "$prefix/lib/fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$prefix/lib/fonts/"
    touch "$prefix/.qt-core"
  fi
  touch "$marca"
}

# Header-only libraries as the machine has them, and GoogleTest built from Debian's source.
construir_auxiliares() {
  [ -f "$prefix/.auxiliares" ] && return 0
  passo "GoogleTest e bibliotecas só de cabeçalhos"
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann /usr/include/CLI "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  local obj="$prefix/obj/gtest"
  cmake -S /usr/src/googletest -B "$obj" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DORVANE_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$obj" --parallel "$JOBS" >/dev/null
  cmake --install "$obj" >/dev/null
  rm -rf "$obj"
  touch "$prefix/.auxiliares"
}

# A Windows path for Wine: the whole Unix tree is drive Z:.
janelas() { printf 'Z:%s' "${1//\//\\}"; }

# The folder to copy to a shop PC: the programs, their DLLs and Qt's platform plugin.
montar_pacote() {
  local p="$build/pacote"
  rm -rf "$p" && mkdir -p "$p"
  # One build folder serves both: the window's program, or the headless one without it.
  local exe="$build/src/app/orvane.exe"
  [ $janela -eq 1 ] && exe="$build/src/gui/orvane.exe"
  cp "$exe" "$build"/tools/orvane-tool/orvane-tool.exe "$p/"
  cp "$prefix/bin/libpq.dll" "$prefix/bin/Qt6Core.dll" "$p/"
  local dll
  for dll in libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll; do
    cp "$($MINGW-g++-posix -print-file-name=$dll)" "$p/"
  done
  if [ $janela -eq 1 ]; then
    cp "$prefix/bin/Qt6Gui.dll" "$prefix/bin/Qt6Widgets.dll" "$p/"
    mkdir -p "$p/platforms"
    cp "$prefix/plugins/platforms/qwindows.dll" "$p/platforms/"
  fi
}

construir_linux() {
  passo "lado Linux dos testes em $linux"
  cmake -S "$root" -B "$linux" -G Ninja -DORVANE_GUI=OFF -DORVANE_BENCH=OFF \
    -DORVANE_WIN_BUILD="$build" >/dev/null
  local alvos=() a todos
  # The list is read whole first: with pipefail, grep -q closing the pipe early would make
  # ninja's SIGPIPE read as "no such target".
  todos=$(ninja -C "$linux" -t targets all 2>/dev/null || true)
  for a in satemu-ponte-servidor app_test_e2e_windows; do
    grep -q "^$a:" <<<"$todos" && alvos+=("$a")
  done
  [ ${#alvos[@]} -eq 0 ] || cmake --build "$linux" --parallel "$JOBS" --target "${alvos[@]}"
}

construir_orvane() {
  passo "Orvane para Windows em $build"
  local gui=OFF
  [ $janela -eq 1 ] && gui=ON
  local servidor=""
  [ -x "$linux/tools/satemu-ponte/satemu-ponte-servidor" ] &&
    servidor="$linux/tools/satemu-ponte/satemu-ponte-servidor"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DORVANE_WIN_PREFIX="$prefix" -DORVANE_GUI=$gui -DSATEMU_PONTE_SERVIDOR="$servidor" >/dev/null
  cmake --build "$build" --parallel "$JOBS"
  montar_pacote
}

# Wine of this build: its own prefix, no desktop, the DLLs found through WINEPATH.
preparar_wine() {
  export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win32
  # No offer to install .NET or a browser engine on the first start.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  local runtime
  runtime="$(dirname "$($MINGW-g++-posix -print-file-name=libstdc++-6.dll)")"
  local winpthread
  winpthread="$(dirname "$($MINGW-g++-posix -print-file-name=libwinpthread-1.dll)")"
  export WINEPATH="$(janelas "$prefix/bin");$(janelas "$runtime");$(janelas "$winpthread")"
  unset DISPLAY
  passo "Wine em $WINEPREFIX"
  # A server left by an earlier run of this prefix would never let "wineserver -w" return.
  wineserver -k 2>/dev/null || true
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # One server for every test program, ended at the end of this script. Started here, it never
  # holds the output pipe of a test (CTest would wait for that pipe to close).
  wineserver -p >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

testar() {
  passo "testes sob Wine"
  # The unit tests, and the binding against the emulator's forwarding DLL.
  (cd "$build" && ctest --output-on-failure -j "$JOBS" -L "unit|e2e")
  if [ -f "$linux/tests/app/app_test_e2e_windows" ]; then
    passo "orvane.exe sob Wine contra o PostgreSQL de scripts/pg.sh"
    bash "$root/scripts/pg.sh" start
    (cd "$linux" && ctest --output-on-failure -L windows)
  else
    echo "windows.sh: sem o servidor da ponte do emulador: a execução de orvane.exe não foi testada" >&2
    return 1
  fi
}

# The window under Wine on a virtual X server: a demo shop of its own database, the SAT emulator
# behind the forwarding DLL (stdcall, Windows-1252), three sales, then the picture of the
# monitoring page. Wine draws the program's windows as X windows, inside a Wine desktop of the
# screen's size, so the picture shows the window as Windows frames it.
capturar_janela() {
  local saida="${SCREENSHOT_DIR:-$root/build/screenshots}"
  local pasta="$build/captura"
  local programa="$pasta/programa"
  local banco
  banco="orvane_captura_win_$(printf '%s' "$build" | md5sum | cut -c1-8)"
  local psql=(psql -X -q -t -A -v ON_ERROR_STOP=1 -h 127.0.0.1 -p 1987 -U postgres)
  export PGPASSWORD='tbuk6h1j0s5'
  passo "a janela sob Wine: $saida/windows-monitoramento.png"
  bash "$root/scripts/pg.sh" start >/dev/null
  "${psql[@]}" -d postgres -c "DROP DATABASE IF EXISTS $banco WITH (FORCE)"
  "${psql[@]}" -d postgres -c "CREATE DATABASE $banco TEMPLATE vendara_modelo"
  sql() { "${psql[@]}" -d "$banco" -c "$1"; }

  local dll
  dll="$(janelas "$build/tools/satemu-ponte/satemu-ponte.dll")"
  sql "INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES
       ('CFINLJCFG', '1', '', ''), ('CFIRIFCFG', '4', '', ''), ('CFISERCFG', '4711', '', ''),
       ('CFIVERCFG', '3.12', '', '4.01'), ('CFIRLSCFG', '168', '', '7'),
       ('CFIVEXCFG', '55', '', '130'), ('CFICNXCFG', 'S', '', ''),
       ('CFIFANCFG', 'LOJA DEMO WINDOWS', '', ''),
       ('CFINOMCFG', '41944675371926210539040236723649126431964022041308170971195916231663087927081966519937270541316705710298330114962102', '', '')"
  # The maker's DLL is the forwarding one, called with stdcall, texts in the 8-bit code page.
  sql "INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, CFICNCEDF,
         CFIIECEDF, CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, CFIPGCEDF, CFIUT8EDF,
         CFIVSAEDF, CFIRPREDF)
       VALUES ('SAT', 1, '1', '900004019', '$dll', '08723218000186',
         '149626224113', '123123', '2', '16716114000172',
         'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 0, 'N', '0,08', '1')"
  local op=201 produto preco
  for produto in 'CAMISETA BASICA:39,90' 'BERMUDA JEANS:89,00' 'BONE ABA CURVA:45,00'; do
    preco="${produto#*:}"
    sql "INSERT INTO ZVNFCCFI (CFITIPNFC, CFIECFNFC, CFIPRCNFC, CFICMDNFC, CFIVMFNFC, CFIORINFC,
           CFIOPENFC, CFINLJNFC, CFINSENFC)
         VALUES ('SAT', 1, 'EN', E'[Identificacao]\\r\\nNumeroCaixa=1\\r\\n[Emitente]\\r\\nEmit_CRT=crtSimplesNacional\\r\\n[Itens]\\r\\nnProdItens=1\\r\\n001_Prod_cCod=$op\\r\\n001_Prod_cProd=789000000$op\\r\\n001_Prod_xProd=${produto%%:*}\\r\\n001_Prod_uCom=UN\\r\\n001_Prod_qCom=1\\r\\n001_Prod_vUnCom=$preco\\r\\n001_Prod_CFOP=5102\\r\\n001_Prod_NCM=61091000\\r\\n001_Prod_Imposto_ICMS_orig=0\\r\\n001_Prod_Imposto_ICMS_CST=102\\r\\n001_Prod_Imposto_ICMS_TRI=T01\\r\\n001_Prod_Imposto_PIS_CST=49\\r\\n001_Prod_Imposto_COFINS_CST=49\\r\\n[Pagamentos]\\r\\nnPagItens=1\\r\\n001_tPag=01\\r\\n001_vPag=$preco\\r\\n',
           '1.0.012', 'PED', $op, 1, '900004019')"
    op=$((op + 1))
  done

  rm -rf "$pasta" && mkdir -p "$programa" "$saida"
  printf '[LocalDados]\r\nLOJA=127.0.0.1\\%s|demo\r\n[ModoSistema]\r\nSenhaSegura=Nao\r\n' \
    "$banco" >"$programa/ZVCFGCFI.INI"
  printf '[Geral]\r\nNumeroDoEmissor=1\r\nIniciarAtivo=1\r\nDesativaBackup=1\r\n' \
    >"$programa/Orvane.ini"
  # A new emulated device answering in Windows-1252, its server on a free loopback port.
  local ponte="$pasta/emulador"
  ( unset SATEMU_INI
    bash "$root/tools/satemu-ponte/ponte.sh" iniciar \
      "$linux/tools/satemu-ponte/satemu-ponte-servidor" "$ponte" "$pasta/ponte.ini" >/dev/null )
  export SATEMU_PONTE="127.0.0.1:$(sed -n 's/^porta=//p' "$pasta/ponte.ini" | tr -d '\r')"

  # The virtual X server on a free display; Wine's processes start again on it.
  Xvfb -displayfd 3 -screen 0 1024x720x24 -dpi 96 -nolisten tcp 3>"$pasta/tela" \
    >"$pasta/xvfb.log" 2>&1 &
  local xvfb=$!
  local limite=$(( $(date +%s) + 20 ))
  until [ -s "$pasta/tela" ]; do
    [ "$(date +%s)" -lt "$limite" ] || { echo "windows.sh: Xvfb não iniciou" >&2; return 1; }
    sleep 0.2
  done
  wineserver -k 2>/dev/null || true
  wineserver -w
  export DISPLAY=":$(head -1 "$pasta/tela")"
  # The window asks for Arial, which Wine lacks.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ \
    /d 'DejaVu Sans' /f >/dev/null 2>&1
  wine explorer /desktop=Orvane,1024x720 "$(janelas "$build/pacote/orvane.exe")" \
    --pasta "$(janelas "$programa")" >"$pasta/orvane.out" 2>&1 </dev/null &

  local pronto=0
  limite=$(( $(date +%s) + 180 ))
  while [ "$(date +%s)" -lt "$limite" ]; do
    if [ "$(sql "SELECT COUNT(*) FROM ZVNFCCFI WHERE CFIPRCNFC = 'CE'")" = 3 ]; then
      pronto=1
      break
    fi
    sleep 1
  done
  sleep 4 # the counters are redrawn at the end of each tick
  import -window root "$saida/windows-monitoramento.png"
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  unset DISPLAY
  bash "$root/tools/satemu-ponte/ponte.sh" parar "$ponte"
  if [ $pronto -eq 0 ]; then
    echo "windows.sh: as vendas não viraram cupons sob a janela: $(sql "SELECT string_agg(CFIPRCNFC, ' ') FROM ZVNFCCFI")" >&2
    return 1
  fi
  "${psql[@]}" -d postgres -c "DROP DATABASE IF EXISTS $banco WITH (FORCE)"
  echo "windows.sh: $saida/windows-monitoramento.png"
}

instalar_pacotes
mkdir -p "$prefix"
construir_libpq
construir_qt
construir_auxiliares
[ $so_dependencias -eq 1 ] && exit 0
construir_linux
construir_orvane
if [ $testes -eq 1 ]; then
  preparar_wine
  testar
  [ $janela -eq 0 ] || capturar_janela
fi
