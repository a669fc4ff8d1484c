#include "bus/bus_service.h"
#include "bus_contract.h"
#include "service/helper.h"

namespace contract = vorn::service::BusContract;

int main() {
  vorn::service::Helper helper;
  const vorn::bus::BusIdentity identity{contract::busName, contract::objectPath,
                                             contract::interface, contract::unknownActionError,
                                             contract::unhandledActionError};
  return vorn::bus::serveOnSystemBus(helper, identity);
}
