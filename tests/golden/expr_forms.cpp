// Every Elvis form, a two-link chain with and without a fallback, and interpolated strings.
#include <string>
#include <format>

struct Address {
    std::string city;
};

struct User {
    std::string name;
    Address* address = nullptr;
};

int fail(int code);
int load();

int lookup(User* user, int cfg, int code) {
    // Zero counts as absent: a cfg of 0 gives port 80, and 8080 gives 8080.
    int port = ((cfg) ? (cfg) : (80));
    ((cfg) ? (cfg) : (cfg = (load())));
    if (!(user)) return -1;
    if (!(user)) fail(code);
    // The lambda is called on the spot and returns city's declared type, std::string, so the
    // result is a copy. A null user or address gives an empty string.
    auto city = ([&]() -> decltype((((user))->address)->city)
    {
        auto&& _plix_chain_0 = (user);
        if (!_plix_chain_0) return decltype((((user))->address)->city){};
        auto&& _plix_chain_1 = _plix_chain_0->address;
        if (!_plix_chain_1) return decltype((((user))->address)->city){};
        return _plix_chain_1->city;
    }());
    auto town = ([&]() -> decltype((((user))->address)->city)
    {
        auto&& _plix_chain_2 = (user);
        // The fallback is cast to the member's type, so both return paths agree.
        if (!_plix_chain_2) return static_cast<decltype((((user))->address)->city)>("unknown");
        auto&& _plix_chain_3 = _plix_chain_2->address;
        if (!_plix_chain_3) return static_cast<decltype((((user))->address)->city)>("unknown");
        return _plix_chain_3->city;
    }());
    // The line break must stay, or the comment would swallow "+ code". With cfg 0, port 80 and
    // code 5, total is 85.
    int total = ((cfg) ? (cfg) : (port // why
        + code));
    // A total of 85 is padded to four columns, and the doubled braces print as {ok}. The chain
    // variable can reuse number 0 because it lives in its own lambda.
    std::string line = std::format("{} lives in {} ({:>4}) {{ok}}", ([&]() -> decltype(((user))->name)
{
    auto&& _plix_chain_0 = (user);
    if (!_plix_chain_0) return static_cast<decltype(((user))->name)>("anon");
    return _plix_chain_0->name;
}()), city, total);
    std::string plain = "no braces";
    for (int step = 0; step < 3; ++step) {
        if (!(user)) continue;
        if (!(user)) break;
    }
    return port + cfg + total;
}

void greet(User* user) {
    if (!(user)) return;
    // A null user makes the chain yield a null pointer, so one test covers both a missing user and
    // a missing address.
    if (!(([&]() -> decltype(((user))->address)
    {
        auto&& _plix_chain_4 = (user);
        if (!_plix_chain_4) return decltype(((user))->address){};
        return _plix_chain_4->address;
    }()))) return;
}
