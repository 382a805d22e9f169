-- The demo shop in Vendara's database: a filling station with a convenience store, emitter 1 on
-- shop 1 with an emulated SAT. Loaded into a fresh copy of Vendara's tables; the demo then points
-- the SAT row at the library it built (CFIDLLEDF).

-- Vendara's settings. NOM holds the company name scrambled as Vendara stores it;
-- VER/RLS/VEX are a Vendara recent enough for Orvane (3.14.210, Windows executable 142).
INSERT INTO ZVCFGCFI (CFICMPCFG, CFIVALCFG, CFIVA1CFG, CFIVA2CFG) VALUES
  ('CFINLJCFG', '1', '', ''),
  ('CFIRIFCFG', '4', '', ''),
  ('CFISERCFG', 'VD-0047113', '', ''),
  ('CFIVERCFG', '3.14', '', '3.14'),
  ('CFIRLSCFG', '210', '', '210'),
  ('CFIVEXCFG', '138', '', '142'),
  ('CFINOMCFG', '3578503542293155053904744212393713493238157103380317100322901961181718612673176541624481046733551180012232614285253213870141295207372581376816412295278707480838073212440618044609091589008910021468112402510636037718140833169213410025', '', ''),
  ('CFIFANCFG', 'POSTO SÃO JORGE', '', ''),
  ('CFICNXCFG', 'N', '', ''),
  ('CFIUBFCFG', 'S', '', ''),
  ('CFIDCPCFG', '2', '', ''),
  ('CFIURECFG', 'S', '', '');

-- The SAT of emitter 1: the emulator's homologation identity (brand 7, the C calling convention).
INSERT INTO ZVEDFCFI (CFITIPEDF, CFICODEDF, CFIMODEDF, CFISEREDF, CFIDLLEDF, CFICNCEDF, CFIIECEDF,
                      CFIIMCEDF, CFIAMBEDF, CFICNSEDF, CFIASSEDF, CFICATEDF, CFIPGCEDF, CFIUT8EDF,
                      CFIVSAEDF, CFIRPREDF)
VALUES ('SAT', 1, '7', '900004019', 'libsatemu.so', '08723218000186', '149626224113', '123123', '2',
        '16716114000172', 'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', '12345678', 65001, 'S',
        '0.08', '1');

-- Orders of the day, waiting for their coupons. Order 1001 goes out for delivery.
INSERT INTO ZVPEDCFI (CFICODPED, CFINLJPED, CFISTAPED, CFISTOPED, CFIPETPED) VALUES
  (1001, 1, 'Reser', '', 501),
  (1002, 1, 'Reser', '', 0),
  (1003, 1, 'Reser', '', 0),
  (1004, 1, 'Reser', '', 0),
  (1005, 1, 'Reser', '', 0),
  (1101, 1, 'Reser', '', 0),
  (1102, 1, 'Reser', '', 0);
INSERT INTO ZVPETCFI (CFICODPET, CFIPEDPET, CFINLJPET, CFITIPPET, CFIECFPET, CFINCFPET) VALUES
  (501, 1001, 1, 'PED', 0, 0);
INSERT INTO ZVMPECFI (CFICODMPE, CFICPLMPE, CFIPETMPE, CFINLJMPE, CFISTAMPE, CFIDATMPE, CFIHORMPE) VALUES
  (0, 'Entrega agendada', 501, 1, 'AGE', CURRENT_DATE, '08:15:00');

-- A document of origin FCO closing two credit orders of a restaurant customer.
INSERT INTO ZVFCOCFI (CFICODFCO, CFINLJFCO, CFISTAFCO, CFISTOFCO) VALUES (3001, 1, 'Cupom', '');
INSERT INTO ZVIFCCFI (CFICODIFC, CFINLJIFC, CFIPEDIFC, CFILJFIFC, CFISTAIFC) VALUES
  (3001, 1, 1101, 0, 'Prazo'),
  (3001, 1, 1102, 0, 'Prazo');
