/*
 * Checks the portal synchronisation at two levels. The first cases compare pure functions with
 * exact expected values: header parsing, form encoding, account addresses, request bytes and queue
 * order. The later ones run PortalSync against a TestPortalServer, where login() fills a session,
 * BuildPortalRequests turns that session with listings and removals into a queue, and send()
 * delivers it. Those server cases call restart() first for a fresh server and set its Behaviour to
 * drop, delay or withhold answers; the assertions then compare the result with what the server
 * recorded.
 */
#include "portal/PortalRequests.h"
#include "portal/PortalSync.h"
#include "support/PortalServer.h"
#include "support/TestMain.h"

#include <QTest>

#include <QThread>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

PortalListing Listing(qint64 id, const QString &type = u"Pisos"_s)
{
    PortalListing listing;
    listing.productId = id;
    listing.productRef = u"REF-%1"_s.arg(id);
    listing.price = 100000;
    listing.saleZone = u"Playa de San Juan"_s;
    // The values are positional. In the expected request body the first six become Superficie,
    // TipoInmueble, HabInd, HabDob, Banos and Aseos; the type is sent as a numeric code, and the
    // seventh has no field there.
    listing.fieldValues = {u"90"_s, type, u"2"_s, u"1"_s, u"1"_s, u"0"_s, u"%SI%"_s};
    listing.shortDescription = u"Piso luminoso"_s;
    listing.longDescription = u"Cerca del mar"_s;
    return listing;
}

// Bytes a careless multipart writer or reader would trip over (all but the
// boundary itself, which no part may hold).
QByteArray Photo(int n)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 4 + 6 + 2 + 2 = 14 bytes. The "--7d61" is the beginning of the real delimiter, so a reader
    // that matches only a prefix would cut the photo here. The number makes each photo's bytes
    // distinct, which lets a case check their order.
    bytes += QByteArray("\r\n\r\n--7d61\r\n\0\x80", 14) + QByteArray::number(n);
    return bytes + QByteArray("\xFF\xD9", 2);
}

} // namespace

class PortalSyncTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPortalServer> server;

    PortalAccount account() const
    {
        // The address is read at each call because restart() replaces the server. Call this only
        // after restart(), since the pointer is null until then.
        return PortalAccountFrom(server->address(), u"agencia@example.es"_s, u"clave-portal"_s);
    }
    // Two seconds instead of the default limits, so that cases which run into a limit end soon.
    // Cases that depend on the default limits build PortalSync without this.
    static PortalLimits quickLimits()
    {
        PortalLimits limits;
        limits.loginMs = 2000;
        limits.requestMs = 2000;
        return limits;
    }
    // A fresh server with the given behaviour for each case.
    void restart(const TestPortalServer::Behaviour &behaviour = {})
    {
        server = std::make_unique<TestPortalServer>();
        QVERIFY(server->start());
        // The behaviour is in place before any client connects, so it already applies to the
        // login.
        server->setBehaviour(behaviour);
    }

private Q_SLOTS:
    void headerValues_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<QString>("agentId");
        // The cookie is the whole header value, attributes such as path included, and is sent back
        // in that form.
        QTest::newRow("usual") << QByteArray("HTTP/1.0 200 OK\r\nSet-Cookie: S=1; path=/\r\n\r\n<!--AgentId=A9-->")
                               << u"S=1; path=/"_s << u"A9"_s;
        QTest::newRow("lower case") << QByteArray("HTTP/1.0 200 OK\r\nset-cookie:S=2\r\n\r\n<!--AgentId=B1-->")
                                    << u"S=2"_s << u"B1"_s;
        // Spaces around the value are trimmed. The id ends at the second equals sign, so "C=4"
        // gives "C", and it is found without an opening comment mark.
        QTest::newRow("upper case") << QByteArray("HTTP/1.0 200 OK\r\nSET-COOKIE:   S=3  \r\n\r\nAgentId=C=4-->")
                                    << u"S=3"_s << u"C"_s;
        // A Set-Cookie line after the blank line belongs to the body and must not count. An id
        // that is not closed by "-->" is treated as missing.
        QTest::newRow("no cookie, no end of id")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nSet-Cookie: in the body\r\nAgentId=D7") << QString() << QString();
        QTest::newRow("no agent") << QByteArray("HTTP/1.0 200 OK\r\nSet-Cookie: S=5\r\n\r\n<p>no</p>") << u"S=5"_s
                                  << QString();
    }
    void headerValues()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, cookie);
        QFETCH(QString, agentId);
        QCOMPARE(HttpHeaderValue(u"Set-Cookie"_s, response), cookie);
        // A missing id and an empty one compare alike here, which lets the table express "none" as
        // an empty string.
        QCOMPARE(AgentIdFrom(response).value_or(QString()), agentId);
    }

    void formValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("spaces") << u"Piso en la playa"_s << QByteArray("Piso+en+la+playa");
        QTest::newRow("reserved") << u"a&b=c+d%e"_s << QByteArray("a%26b%3Dc%2Bd%25e");
        // Characters of Windows-1252 are sent as their single byte, so the euro sign is %80 and á
        // is %E1, not their longer UTF-8 forms.
        QTest::newRow("euro and accents") << u"1.000 € ático"_s << QByteArray("1.000+%80+%E1tico");
        // Letters missing from the code page become numeric character references that are then
        // percent-encoded. Ł is U+0141, decimal 321, so "&#321;" is sent as %26%23321%3B, while ó
        // still fits in one byte, %F3.
        QTest::newRow("outside the code page") << u"Łódź"_s << QByteArray("%26%23321%3B%F3d%26%23378%3B");
    }
    void formValues()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(PortalFormValue(value), encoded);
    }

    void accountAddress_data()
    {
        QTest::addColumn<QString>("pzUrl");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("hostHeader");
        // Without a scheme the connection is plain and the port 80. The Host header names the port
        // only when it is not the default of the scheme.
        QTest::newRow("host") << u"www.portanza.es"_s << u"www.portanza.es"_s << 80 << false << u"www.portanza.es"_s;
        QTest::newRow("host and port") << u"127.0.0.1:8080"_s << u"127.0.0.1"_s << 8080 << false << u"127.0.0.1:8080"_s;
        QTest::newRow("https") << u"https://www.portanza.es/"_s << u"www.portanza.es"_s << 443 << true
                               << u"www.portanza.es"_s;
        // A leading space and an upper-case scheme are accepted, and 8443 appears in the Host
        // header because it differs from 443.
        QTest::newRow("https with port") << u" HTTPS://portal.example:8443"_s << u"portal.example"_s << 8443 << true
                                         << u"portal.example:8443"_s;
    }
    void accountAddress()
    {
        QFETCH(QString, pzUrl);
        const PortalAccount account = PortalAccountFrom(pzUrl, u"u"_s, u"p"_s);
        QTEST(account.host, "host");
        // QTEST needs the value and the column to be of the same type, hence the cast to the int
        // column.
        QTEST(int(account.port), "port");
        QTEST(account.tls, "tls");
        QTEST(account.hostHeader(), "hostHeader");
    }

    // The portal has always received these exact lines.
    void requestBytes()
    {
        PortalSession session{u"portal.example"_s, u"A4711"_s, u"S=1; path=/"_s, {}};
        // The reserved characters check that the length is counted after encoding: 16 bytes for
        // the email pair, 10 for "&password=" and 13 for the encoded password make 39.
        const QByteArray login = PortalLoginRequest(u"portal.example"_s, u"a b@x.es"_s, u"p&=+%"_s);
        QCOMPARE(login, QByteArray("POST /area_privada.php HTTP/1.0\r\n"
                                   "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                   "application/x-shockwave-flash, application/vnd.ms-powerpoint, "
                                   "application/vnd.ms-excel, application/msword, */*\r\n"
                                   "Accept -Language: es\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Accept -Encoding: gzip , deflate\r\n"
                                   "User-Agent: Quorvia Doredididoziv\r\n"
                                   "Host: portal.example\r\n"
                                   "Content-Length: 39\r\n"
                                   "Cache-Control: no-cache\r\n\r\n"
                                   "email=a+b%40x.es&password=p%26%3D%2B%25"));

        PortalListing listing = Listing(7, u"Fincas Rusticas"_s);
        // A price with decimals shows both number formats. The peseta amount is the price times
        // 166.386, so 1234.5 gives 205403.517, with a point and no thousands separator.
        listing.price = 1234.5;
        const QByteArray request = PortalListingRequest(session, listing);
        // Kept apart from the head so that the expected Content-Length comes from its size. The
        // order of the fields is part of the comparison.
        const QByteArray body = "ProductId=7&ProductRef=REF-7&ShortDesc=Piso+luminoso&Superficie=90&TipoInmueble=8"
                                "&HabInd=2&HabDob=1&Banos=1&Aseos=0&SaleZoneUsr=Playa+de+San+Juan"
                                "&LongDesc=Cerca+del+mar&PriceAmount=1234.5&PriceInPta=205403.517+Ptas"
                                "&AgentId=A4711&Mode=1&EditPhotos=";
        QCOMPARE(request, QByteArray("POST /save_inmueble.php HTTP/1.0\r\n"
                                     "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                                     "application/x-shockwave-flash, application/vnd.ms-powerpoint, "
                                     "application/vnd.ms-excel, application/msword, */*\r\n"
                                     "Accept-Language: es\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "User-Agent: Quorvia Doredididoziv\r\n"
                                     "Cookie: S=1; path=/\r\n"
                                     "Host: portal.example\r\n"
                                     "Content-Length: ") +
                              QByteArray::number(body.size()) + "\r\nCache-Control: no-cache\r\n\r\n" + body);

        const QByteArray photos = PortalPhotoRequest(session, 7, {Photo(0)});
        // The photo holds blank lines of its own, so it must be the first one that ends the head;
        // the body starts 4 bytes later.
        const qsizetype headEnd = photos.indexOf("\r\n\r\n");
        const QByteArray photoBody = photos.mid(headEnd + 4);
        QVERIFY(photos.startsWith("POST /save_fotos.php HTTP/1.1\r\n"));
        QVERIFY(photos.contains(
            QByteArray("\r\nAccept-Encoding: gzip, deflate\r\n"
                       "Content-Type: multipart/form-data; boundary=7d6132346072c\r\n"
                       "User-Agent: Quorvia Doredididoziv\r\nCookie: S=1; path=/\r\nHost: portal.example\r\n"
                       "Connection: Keep-Alive\r\nContent-Length: " +
                       QByteArray::number(photoBody.size()) + "\r\nCache-Control: no-cache")));
        // The photo follows its part header byte for byte, without any encoding, and one line
        // break separates it from the next delimiter.
        QVERIFY(photoBody.startsWith(
            QByteArray("--7d6132346072c\r\nContent-Disposition: form-data; name=\"image0\"; "
                       "filename=\"C:\\Documents and Settings\\Usrio\\Escritorio\\CountDown.gif\"\r\n"
                       "Content-Type: image/jpeg\r\n\r\n" +
                       Photo(0) + "\r\n")));
        // The last part is the empty Sel field. The two hyphens after the final boundary mark the
        // end of the whole body.
        QVERIFY(photoBody.endsWith("--7d6132346072c\r\nContent-Disposition: form-data; name=\"Sel\"\r\n\r\n\r\n"
                                   "--7d6132346072c--"));

        // The first letter of an item selects the page and is left out of the id: "I88" goes to
        // borrar_foto.php as the agent's id, a hyphen and 88. The result is dereferenced because
        // an item may yield no request.
        const QByteArray removal = PortalRemovalRequest(session, u"I88"_s)->bytes;
        QVERIFY(removal.startsWith("GET /borrar_foto.php?id=A4711-88 HTTP/1.0\r\nAccept: "));
        QVERIFY(removal.endsWith("Accept-Language: es\r\nAccept-Encoding: deflate\r\nCookie: S=1; path=/\r\n"
                                 "User-Agent: Quorvia Doredididoziv\r\nHost: portal.example\r\n"
                                 "Cache-Control: no-cache\r\n\r\n"));
    }

    // Listed products are skipped; removals come after every listing, in their order.
    void queueOrder()
    {
        // The last member is the private area page, from which the listed products are read; here
        // it makes product 2 count as already listed.
        PortalSession session{u"h"_s, u"A1"_s, u"c"_s, "<!--ProductId=2-->"};
        // Three items but two removals: "P" carries no number and is dropped from the queue.
        const QList<PortalRequest> requests =
            BuildPortalRequests(session, {Listing(1), Listing(2), Listing(3)}, {u"P9"_s, u"I90"_s, u"P"_s});
        QList<PortalRequestKind> kinds;
        for (const PortalRequest &request : requests)
            kinds.append(request.kind);
        // Each listing is followed directly by its photo request, even though these products have
        // no photos.
        QCOMPARE(kinds, (QList<PortalRequestKind>{PortalRequestKind::Listing, PortalRequestKind::Photos,
                                                  PortalRequestKind::Listing, PortalRequestKind::Photos,
                                                  PortalRequestKind::ProductRemoval, PortalRequestKind::PhotoRemoval}));
        // Positions 0 and 1 belong to product 1, so product 3 at position 2 proves that 2 was
        // skipped. The trailing & keeps 3 from matching a longer number.
        QVERIFY(requests.at(2).bytes.contains("ProductId=3&"));
        // The request remembers the item as it was given, letter included, so that it can be
        // reported as removed later; only the address uses the bare number.
        QCOMPARE(requests.at(4).deletedItem, u"P9"_s);
        QVERIFY(requests.at(4).bytes.startsWith("GET /borrar_inmueble.php?id=A1-9 "));
    }

    void login_data()
    {
        QTest::addColumn<QString>("cookieHeader");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Set-Cookie") << u"Set-Cookie"_s << u"clave-portal"_s << true;
        QTest::newRow("set-cookie") << u"set-cookie"_s << u"clave-portal"_s << true;
        QTest::newRow("SET-COOKIE") << u"SET-COOKIE"_s << u"clave-portal"_s << true;
        QTest::newRow("reserved characters in the password") << u"Set-Cookie"_s << u"a&b=c+d%e €"_s << true;
        QTest::newRow("wrong password") << u"Set-Cookie"_s << u"otra"_s << false;
    }
    void login()
    {
        QFETCH(QString, cookieHeader);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        TestPortalServer::Behaviour behaviour;
        behaviour.cookieHeader = cookieHeader;
        // For accepted rows the server expects the very password of the row, so the encoded form
        // has to decode back to it. The rejected row keeps the server's password different from
        // the one sent.
        behaviour.password = accepted ? password : u"clave-portal"_s;
        behaviour.listed = {5};
        restart(behaviour);
        PortalSync sync(PortalAccountFrom(server->address(), u"agencia@example.es"_s, password), quickLimits());
        QCOMPARE(sync.login(), accepted);
        QCOMPARE(server->logins().size(), 1);
        QCOMPARE(FormValue(server->logins().constFirst(), u"password"_s), password);
        // A refused login must leave a message to show. The session is examined only after an
        // accepted one.
        if (!accepted) {
            QVERIFY(!sync.failure().isEmpty());
            return;
        }
        QCOMPARE(sync.session().agentId, u"A4711"_s);
        QCOMPARE(sync.session().cookie, behaviour.cookie);
        QVERIFY(IsListedOnPortal(sync.session().privateArea, 5));
        QVERIFY(!IsListedOnPortal(sync.session().privateArea, 6));
    }

    void nothingToQueue()
    {
        restart();
        PortalSync sync(account(), quickLimits());
        QVERIFY(sync.login());
        // An empty queue is a success, not an error, and must not contact the portal again.
        const PortalSyncResult result = sync.send({});
        QVERIFY(result.ok);
        QCOMPARE(result.queued, 0);
        QCOMPARE(server->received().size(), 1); // the login only
    }

    // Eight at once; the other two as the first connections are answered.
    void tenRequestsOverEightConnections()
    {
        TestPortalServer::Behaviour behaviour;
        // The server holds its answers until eight requests are waiting. If the client used fewer
        // connections, the peak of eight checked below would not be reached.
        behaviour.holdUntilConcurrent = 8;
        restart(behaviour);
        // The default limits are used on purpose, as they set the number of connections that this
        // case measures.
        PortalSync sync(account());
        QVERIFY(sync.login());
        QStringList items;
        for (int i = 1; i <= 10; ++i)
            items << u"P%1"_s.arg(i);
        QList<std::pair<int, int>> progress;
        const PortalSyncResult result =
            sync.send(BuildPortalRequests(sync.session(), {}, items), nullptr, [&progress](int done, int total) {
                progress.append({done, total});
            });
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.answered, 10);
        QCOMPARE(server->mostWaitingAtOnce(), 8);
        QCOMPARE(sync.mostConnectionsInUse(), 8);
        // Progress is reported once for each answered request, and the last report has both counts
        // at 10.
        QCOMPARE(progress.size(), 10);
        QCOMPARE(progress.constLast(), std::make_pair(10, 10));
        QStringList removals = server->removals();
        // Arrival order over several connections is not fixed, so both lists are sorted. The order
        // is textual, with 10 before 2, which does no harm as long as both sides use it.
        removals.sort();
        QStringList expected;
        for (int i = 1; i <= 10; ++i)
            expected << u"inmueble:A4711-%1"_s.arg(i);
        expected.sort();
        QCOMPARE(removals, expected);
        QCOMPARE(result.removedItems.size(), 10);
    }

    void typeCodesArrive_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("code");
        QTest::newRow("Pisos") << u"Pisos"_s << u"1"_s;
        QTest::newRow("Fincas Rusticas") << u"Fincas Rusticas"_s << u"8"_s;
        // An unknown type is sent with code 1, the same as Pisos, rather than stopping the
        // listing.
        QTest::newRow("unknown") << u"Chalet adosado"_s << u"1"_s;
    }
    // Listings and photos as the portal's form parser reads them; one connection,
    // so the order on the wire is the queue's.
    void typeCodesArrive()
    {
        QFETCH(QString, type);
        QFETCH(QString, code);
        TestPortalServer::Behaviour behaviour;
        // Product 2 is already on the portal, so of the three listings given only 1 and 3 are
        // sent: two listings and two photo requests.
        behaviour.listed = {2};
        restart(behaviour);
        PortalLimits limits;
        limits.connections = 1;
        PortalSync sync(account(), limits);
        QVERIFY(sync.login());
        PortalListing first = Listing(1, type);
        // The texts mix form separators, a plus, a percent sign, a line break and characters of
        // the code page, all of which must survive encoding and the server's decoding.
        first.shortDescription = u"Ático & terraza = 100% luz + mar, 250.000 €"_s;
        first.longDescription = u"Línea 1\r\nLínea 2 «comillas» ½"_s;
        first.photos = {Photo(0), Photo(1), Photo(2)};
        const PortalListing listed = Listing(2);
        PortalListing third = Listing(3);
        const PortalSyncResult result =
            sync.send(BuildPortalRequests(sync.session(), {first, listed, third}, {u"P40"_s, u"I41"_s}));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.listings, 2);
        QCOMPARE(result.photoUploads, 2);
        QCOMPARE(result.removedItems, (QStringList{u"P40"_s, u"I41"_s}));

        QStringList targets;
        for (const PortalReceived &request : server->received()) {
            targets << request.target;
            // The login is the one request sent before a cookie exists; the later ones must carry
            // it unchanged.
            if (request.target != u"/area_privada.php"_s)
                QCOMPARE(request.cookie, behaviour.cookie);
        }
        QCOMPARE(targets, (QStringList{u"/area_privada.php"_s, u"/save_inmueble.php"_s, u"/save_fotos.php"_s,
                                       u"/save_inmueble.php"_s, u"/save_fotos.php"_s,
                                       u"/borrar_inmueble.php?id=A4711-40"_s, u"/borrar_foto.php?id=A4711-41"_s}));

        const QList<PortalForm> listings = server->listings();
        QCOMPARE(listings.size(), 2);
        const PortalForm &stored = listings.constFirst();
        QStringList names;
        for (const auto &field : stored)
            names << field.first;
        QCOMPARE(names,
                 (QStringList{u"ProductId"_s, u"ProductRef"_s, u"ShortDesc"_s, u"Superficie"_s, u"TipoInmueble"_s,
                              u"HabInd"_s, u"HabDob"_s, u"Banos"_s, u"Aseos"_s, u"SaleZoneUsr"_s, u"LongDesc"_s,
                              u"PriceAmount"_s, u"PriceInPta"_s, u"AgentId"_s, u"Mode"_s, u"EditPhotos"_s}));
        QCOMPARE(FormValue(stored, u"ShortDesc"_s), first.shortDescription);
        QCOMPARE(FormValue(stored, u"LongDesc"_s), first.longDescription);
        QCOMPARE(FormValue(stored, u"TipoInmueble"_s), code);
        QCOMPARE(FormValue(stored, u"SaleZoneUsr"_s), u"Playa de San Juan"_s);
        QCOMPARE(FormValue(stored, u"PriceAmount"_s), u"100000"_s);
        // 100000 times 166.386 is a whole number, so no decimals are written.
        QCOMPARE(FormValue(stored, u"PriceInPta"_s), u"16638600 Ptas"_s);
        QCOMPARE(FormValue(stored, u"AgentId"_s), u"A4711"_s);
        QCOMPARE(FormValue(listings.at(1), u"ProductId"_s), u"3"_s);

        const QList<PortalPhotoUpload> uploads = server->photoUploads();
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(0).photos.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Part names count from image0 while the file name is the same for each part, so only
            // the name and the bytes tell the photos apart.
            const PortalPhotoPart &part = uploads.at(0).photos.at(i);
            QCOMPARE(part.name, u"image%1"_s.arg(i));
            QCOMPARE(part.fileName, u"C:\\Documents and Settings\\Usrio\\Escritorio\\CountDown.gif"_s);
            QCOMPARE(part.contentType, u"image/jpeg"_s);
            QCOMPARE(part.bytes, Photo(i));
        }
        // Fields are listed apart from the photos. EditPhotos and Sel are sent even though they
        // are empty.
        QCOMPARE(uploads.at(0).fields, (PortalForm{{u"MAX_FILE_SIZE"_s, u"500000"_s},
                                                   {u"AgentId"_s, u"A4711"_s},
                                                   {u"ProductId"_s, u"1"_s},
                                                   {u"EditPhotos"_s, QString()},
                                                   {u"Sel"_s, QString()}}));
        // A product without photos still gets its request, with the fields only.
        QVERIFY(uploads.at(1).photos.isEmpty());
        QCOMPARE(FormValue(uploads.at(1).fields, u"ProductId"_s), u"3"_s);
        QCOMPARE(server->removals(), (QStringList{u"inmueble:A4711-40"_s, u"foto:A4711-41"_s}));
    }

    // Whatever fails on the way, each request reaches the portal once answered,
    // and one whose answer had begun is never sent again.
    void connectionErrors_data()
    {
        QTest::addColumn<int>("dropConnections");
        QTest::addColumn<int>("dropBeforeAnswer");
        QTest::addColumn<int>("cutAnswers");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("connections refused at once") << 3 << 0 << 0 << 0;
        QTest::newRow("closed before the answer") << 0 << 3 << 0 << 0;
        QTest::newRow("answer cut short") << 0 << 0 << 3 << 0;
        QTest::newRow("slow answers") << 0 << 0 << 0 << 300;
        QTest::newRow("all of them") << 2 << 2 << 2 << 50;
    }
    void connectionErrors()
    {
        QFETCH(int, dropConnections);
        QFETCH(int, dropBeforeAnswer);
        QFETCH(int, cutAnswers);
        QFETCH(int, delayMs);
        // The login runs against a well-behaved server and the faults are switched on afterwards,
        // so they strike only the connections made by send().
        restart();
        PortalSync sync(account());
        QVERIFY(sync.login());
        TestPortalServer::Behaviour behaviour;
        behaviour.dropConnections = dropConnections;
        behaviour.dropBeforeAnswer = dropBeforeAnswer;
        behaviour.cutAnswers = cutAnswers;
        behaviour.answerDelayMs = delayMs;
        server->setBehaviour(behaviour);
        QList<PortalListing> listings;
        for (int id = 1; id <= 6; ++id) {
            listings.append(Listing(id));
            listings.last().photos = {Photo(id)};
        }
        const PortalSyncResult result = sync.send(BuildPortalRequests(sync.session(), listings, {u"P50"_s, u"I51"_s}));
        QVERIFY2(result.ok, qPrintable(result.message));
        // Six listings, six photo requests and two removals make 14.
        QCOMPARE(result.answered, 14);

        // Stored once each.
        QList<qint64> stored;
        for (const PortalForm &listing : server->listings())
            stored.append(FormValue(listing, u"ProductId"_s).toLongLong());
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, (QList<qint64>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(server->photoUploads().size(), 6);
        QCOMPARE(server->removals().size(), 2);
        // Sent again only when no answer had begun: login + 14 + the ones closed unanswered.
        QCOMPARE(server->received().size(), 1 + 14 + dropBeforeAnswer);
    }

    // A portal that takes the request and never answers: the sync fails at its
    // limit, and the next one starts cleanly.
    void neverAnswers()
    {
        TestPortalServer::Behaviour behaviour;
        // This setting leaves the login alone, so the session can be opened and the wait happens
        // in send().
        behaviour.neverAnswer = true;
        restart(behaviour);
        PortalSync sync(account(), quickLimits());
        QVERIFY(sync.login());
        const PortalSyncResult result = sync.send(BuildPortalRequests(sync.session(), {Listing(1)}, {u"P9"_s}));
        QVERIFY(!result.ok);
        // Running out of time is a failure with a message, kept distinct from a cancellation,
        // which has none.
        QVERIFY(!result.cancelled);
        QVERIFY2(result.message.contains(u"no ha respondido"_s), qPrintable(result.message));
        // The removal of P9 was queued but not confirmed, so it must not be reported as done.
        QVERIFY(result.removedItems.isEmpty());

        behaviour.neverAnswer = false;
        behaviour.neverAnswerLogin = true;
        server->setBehaviour(behaviour);
        PortalSync again(account(), quickLimits());
        QVERIFY(!again.login());
        QVERIFY2(again.failure().contains(u"no ha respondido"_s), qPrintable(again.failure()));
    }

    void cancelWhileWaiting()
    {
        TestPortalServer::Behaviour behaviour;
        behaviour.neverAnswer = true;
        restart(behaviour);
        PortalSync sync(account()); // the usual minute: only the cancel ends it
        QVERIFY(sync.login());
        // Atomic because the helper thread sets it while send() reads it on this one.
        std::atomic_bool cancel = false;
        const QList<PortalRequest> requests = BuildPortalRequests(sync.session(), {Listing(1), Listing(2)}, {});
        QThread *canceller = QThread::create([&] {
            // One login plus two listings and their two photo requests. Waiting for all five means
            // the cancel arrives while send() is held up by unanswered requests; the time limit
            // lets the thread end in any case.
            server->waitForRequests(1 + 4, 60000);
            cancel = true;
        });
        canceller->start();
        const PortalSyncResult result = sync.send(requests, &cancel);
        // The thread uses local variables by reference, so it must have finished before the
        // function returns. QThread::create leaves the object to the caller, hence the delete.
        canceller->wait();
        delete canceller;
        QVERIFY(!result.ok);
        QVERIFY(result.cancelled);
        // A cancel is the user's own choice, so there is no error text to show.
        QVERIFY(result.message.isEmpty());
    }

    void unknownHost()
    {
        // The .invalid domain is reserved and does not resolve, so the case needs no server and
        // tests a failed name lookup.
        PortalSync sync(PortalAccountFrom(u"portal.invalid"_s, u"u"_s, u"p"_s), quickLimits());
        QVERIFY(!sync.login());
        QVERIFY(!sync.failure().isEmpty());
    }
};

QV_TEST_GUILESS_MAIN(PortalSyncTest)
#include "tst_portalsync.moc"
