#include "gameserver/src/services/gacha.hpp"

#include "gameserver/src/manager/gacha_mgr.hpp"
#include "gameserver/src/net/session.hpp"
#include "gameserver/src/state/globals.hpp"
#include "protocol/gacha_service.pb.hpp"

namespace brisvane::gameserver::services::gacha {

namespace {

Status onGetGachaInfo(Session& session, const proto::GetGachaInfoCsReq&) {
    return session.send(manager::buildGachaInfo(session.globals.banner_state));
}

// Nothing is charged for a draw. More draws than the client ever asks for at
// once end the session before any is made, so a request cannot hold the
// server in a long draw loop or in a huge answer.
Status onDoGacha(Session& session, const proto::DoGachaCsReq& request) {
    if (request.gacha_num > manager::kMaxGachaNum) return fail(Error::InvalidInput);
    GameGlobals& globals = session.globals;
    manager::RandomBuffer random;
    auto ids = manager::drawGacha(globals, request.gacha_num, manager::requestRandomSource(random));
    if (!ids) return fail(ids.error());
    proto::DoGachaScRsp answer = manager::buildDoGachaAnswer(request, *ids, globals.banner_state);
    manager::printPityLines(globals);
    return session.send(answer);
}

// Whatever was bought, the answer hands back 100 of item 101; nothing is
// charged or granted.
Status onBuyGoods(Session& session, const proto::BuyGoodsCsReq& request) {
    proto::BuyGoodsScRsp answer;
    answer.goods_id = request.goods_id;
    answer.goods_buy_times = request.goods_num;
    proto::Item& item = answer.return_item_list.emplace().item_list.emplace_back();
    item.item_id = 101;
    item.num = 100;
    return session.send(answer);
}

// An echo: no currency is taken or given.
Status onExchangeHcoin(Session& session, const proto::ExchangeHcoinCsReq& request) {
    proto::ExchangeHcoinScRsp answer;
    answer.num = request.num;
    return session.send(answer);
}

} // namespace

std::span<const Route> routes() {
    static constexpr Route table[] = {
        route<onGetGachaInfo>(),
        route<onDoGacha>(),
        route<onBuyGoods>(),
        route<onExchangeHcoin>(),
    };
    return table;
}

} // namespace brisvane::gameserver::services::gacha
