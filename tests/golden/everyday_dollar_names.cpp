// Unconnected statements that spell library names with their std:: qualification.
std::vector<int> items;
std::cout << total;
std::chrono::seconds delay{2};
auto size = obj.std::size;
auto moved = std::move(items);
