/*
 * Serves the profile window's province and city lists from one constant table. getAdressConfigList
 * expands every row into names. The two index lookups return positions in that same order, so
 * their indexes match the lists the window shows. A lookup that finds nothing returns 0, the same
 * index as the first entry.
 */
#include <array>
#include <string_view>

#include "client/model/QVUitilyText.h"

namespace qv {

namespace {

// A row with an empty cities string, such as Hong Kong or Macau, yields no cities. The table's
// size of 34 must match its rows: an extra row fails to compile, and a missing one leaves a row
// with empty name and cities.
struct ProvinceRow {
  std::string_view name;
  std::string_view cities;  // separated by single spaces
};

// The provinces and their cities, in the order the profile window lists them.
constexpr std::array<ProvinceRow, 34> kProvinces = {{
    {"北京", "东城 西城 崇文 宣武 朝阳 丰台 石景山 海淀 门头沟 房山 通州 顺义 昌平 大兴 怀柔 平谷 密云 延庆"},
    {"天津", "和平 河东 河西 南开 河北 红桥 塘沽 汉沽 大港 东丽 西青 津南 北辰 武清 宝坻 宁河 静海 蓟县"},
    {"河北", "石家庄 唐山 秦皇岛 邯郸 邢台 保定 张家口 承德 沧州 廊坊 衡水"},
    {"山西", "太原 大同 阳泉 长治 晋城 朔州 晋中 运城 忻州 临汾 吕梁"},
    {"内蒙古", "呼和浩特 包头 乌海 赤峰 通辽 鄂尔多斯 呼伦贝尔 巴彦淖尔 乌兰察布 兴安 锡林郭勒 阿拉善"},
    {"辽宁", "沈阳 大连 鞍山 抚顺 本溪 丹东 锦州 营口 阜新 辽阳 盘锦 铁岭 朝阳 葫芦岛"},
    {"吉林", "长春 吉林 四平 辽源 通化 白山 松原 白城 延边"},
    {"黑龙江", "哈尔滨 齐齐哈尔 鸡西 鹤岗 双鸭山 大庆 伊春 佳木斯 七台河 牡丹江 黑河 绥化 大兴安岭"},
    {"上海", "黄浦 卢湾 徐汇 长宁 静安 普陀 闸北 虹口 杨浦 闵行 宝山 嘉定 浦东新 金山 松江 南汇 奉贤 青浦 崇明"},
    {"江苏", "南京 无锡 徐州 常州 苏州 南通 连云港 淮安 盐城 扬州 镇江 泰州 宿迁"},
    {"浙江", "杭州 宁波 温州 嘉兴 湖州 绍兴 金华 衢州 舟山 台州 丽水"},
    {"安徽", "合肥 芜湖 蚌埠 淮南 马鞍山 淮北 铜陵 安庆 黄山 滁州 阜阳 宿州 巢湖 六安 亳州 池州 宣城"},
    {"福建", "福州 厦门 莆田 三明 泉州 漳州 南平 龙岩 宁德"},
    {"江西", "南昌 景德镇 萍乡 九江 新余 鹰潭 赣州 吉安 宜春 抚州 上饶"},
    {"山东", "济南 青岛 淄博 枣庄 东营 烟台 潍坊 济宁 泰安 威海 日照 莱芜 临沂 德州 聊城 滨州 菏泽"},
    {"河南", "郑州 开封 洛阳 平顶山 安阳 鹤壁 新乡 焦作 濮阳 许昌 漯河 三门峡 南阳 商丘 信阳 周口 驻马店 济源"},
    {"湖北", "武汉 黄石 十堰 宜昌 襄樊 鄂州 荆门 孝感 荆州 黄冈 咸宁 随州 恩施 仙桃 潜江 天门 神农架"},
    {"湖南", "长沙 株洲 湘潭 衡阳 邵阳 岳阳 常德 张家界 益阳 郴州 永州 怀化 娄底 湘西"},
    {"广东", "广州 韶关 深圳 珠海 汕头 佛山 江门 湛江 茂名 肇庆 惠州 梅州 汕尾 河源 阳江 清远 东莞 中山 潮州 揭阳 云浮"},
    {"广西", "南宁 柳州 桂林 梧州 北海 防城港 钦州 贵港 玉林 百色 贺州 河池 来宾 崇左"},
    {"海南", "海口 三亚 五指山 琼海 儋州 文昌 万宁 东方 定安 屯昌 澄迈 临高 白沙 昌江 乐东 陵水 保亭 琼中 西沙 南沙 中沙"},
    {"重庆", "渝中 大渡口 江北 沙坪坝 九龙坡 南岸 北碚 万盛 双桥 渝北 巴南 万州 涪陵 黔江 长寿 江津 合川 永川 南川 綦江 潼南 铜梁 大足 荣昌 璧山 垫江 武隆 丰都 城口 梁平 开县 巫溪 巫山 奉节 云阳 忠县 石柱 彭水 酉阳 秀山"},
    {"四川", "成都 自贡 攀枝花 泸州 德阳 绵阳 广元 遂宁 内江 乐山 南充 眉山 宜宾 广安 达州 雅安 巴中 资阳 阿坝 甘孜 凉山"},
    {"贵州", "贵阳 六盘水 遵义 安顺 铜仁 黔西南 毕节 黔东南 黔南"},
    {"云南", "昆明 曲靖 玉溪 保山 昭通 丽江 普洱 临沧 楚雄 红河 文山 西双版纳 大理 德宏 怒江 迪庆"},
    {"西藏", "拉萨 昌都 山南 日喀则 那曲 阿里 林芝"},
    {"陕西", "西安 铜川 宝鸡 咸阳 渭南 延安 汉中 榆林 安康 商洛"},
    {"甘肃", "兰州 嘉峪关 金昌 白银 天水 武威 张掖 平凉 酒泉 庆阳 定西 陇南 临夏 甘南"},
    {"青海", "西宁 海东 海北 黄南 海南 果洛 玉树 海西"},
    {"宁夏", "银川 石嘴山 吴忠 固原 中卫"},
    {"新疆", "乌鲁木齐 克拉玛依 吐鲁番 哈密 昌吉 博尔塔拉 巴音郭楞 阿克苏 克孜勒苏 喀什 和田 伊犁 塔城 阿勒泰 石河子 阿拉尔 图木舒克 五家渠"},
    {"香港", ""},
    {"澳门", ""},
    {"台湾", "台北市 高雄市 基隆市 台中市 台南市 新竹市 嘉义市 台北县 宜兰县 桃园县 新竹县 苗栗县 台中县 彰化县 南投县 云林县 嘉义县 台南县 高雄县 屏东县 台东县 花莲县 澎湖县"},
}};

// Splits on each single space: "a b" gives "a" and "b", and an empty string gives no names. Two
// spaces in a row would yield an empty name.
std::vector<std::string> splitCities(std::string_view cities) {
  std::vector<std::string> names;
  while (!cities.empty()) {
    const std::size_t space = cities.find(' ');
    names.emplace_back(cities.substr(0, space));
    // The last name has no space after it, so the loop ends here once that name is kept.
    if (space == std::string_view::npos) break;
    cities.remove_prefix(space + 1);
  }
  return names;
}

}  // namespace

std::vector<QVProvince> QVUitilyText::getAdressConfigList() {
  std::vector<QVProvince> provinces;
  provinces.reserve(kProvinces.size());
  for (const ProvinceRow& row : kProvinces) {
    provinces.push_back({std::string(row.name), splitCities(row.cities)});
  }
  return provinces;
}

int QVUitilyText::indexOfProvinceName(std::string_view name) {
  for (std::size_t i = 0; i < kProvinces.size(); ++i) {
    if (kProvinces[i].name == name) return static_cast<int>(i);
  }
  // An unknown name returns 0, which is also Beijing's index.
  return 0;
}

int QVUitilyText::indexOfCityName(std::string_view name, int provinceIndex) {
  // An out-of-range province index also returns 0.
  if (provinceIndex < 0 || provinceIndex >= static_cast<int>(kProvinces.size())) return 0;
  // The cities are split again on each call. Example: "大连" in province 5 (辽宁) gives 1. "朝阳" is
  // searched only within the province asked for, though two rows hold it.
  const std::vector<std::string> cities = splitCities(kProvinces[static_cast<std::size_t>(provinceIndex)].cities);
  for (std::size_t i = 0; i < cities.size(); ++i) {
    if (cities[i] == name) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace qv
