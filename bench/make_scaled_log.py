#!/usr/bin/env python3
"""Write a seeded combined log of a busy site whose hosts and pages grow with --scale.

usage: make_scaled_log.py LINES OUT [--seed N] [--scale K] [--start-day D] [--per-day N]

The shape of the shared make-log.py (Zipf-like hosts, pages in nested directories, 10% images,
~200 user agents with spiders, search referrers, a long tail of sizes, a line per ~3 s) with K
times its hosts (50k), pages (5k) and images (400): --scale 10 makes the ten-times-the-data log
for the 10M-line runs. --start-day moves the first line on by D days, so a second log can follow
the first one in time (an update run adds it to the database the first one built). --per-day
sets the mean lines a day (28800 by default, a line per ~3 s), so a log spans LINES / N days.
The same arguments always give the same bytes.
"""
import argparse
import datetime
import itertools
import random

p = argparse.ArgumentParser()
p.add_argument('lines', type=int)
p.add_argument('out')
p.add_argument('--seed', type=int, default=1)
p.add_argument('--scale', type=int, default=10)
p.add_argument('--start-day', type=int, default=0)
p.add_argument('--per-day', type=int, default=28800)
a = p.parse_args()
rng = random.Random(a.seed)
# The site (hosts, pages, agents) depends on the scale only, so a later log of another seed
# visits the same site.
site = random.Random(1000 + a.scale)

words = ('about news blog docs images shop help archive products support downloads team '
         'events press api forum search wiki guide faq contact').split()


def address():
    return '%d.%d.%d.%d' % (site.randint(1, 223), site.randint(0, 255), site.randint(0, 255), site.randint(1, 254))


hosts = [address() for _ in range(50000 * a.scale)]
pages = []
for i in range(5000 * a.scale):
    parts = [site.choice(words) for _ in range(site.randint(0, 3))]
    leaf = site.choice(['index.html', 'page%d.html' % i, 'item%d.php' % i, 'list.php?id=%d' % i, ''])
    pages.append('/' + '/'.join(parts + [leaf]))
images = ['/images/%s%d.%s' % (site.choice(words), i, site.choice(['gif', 'png', 'jpg'])) for i in range(400 * a.scale)]
browsers = [
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/%d.0.%d.%d Safari/537.36',
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/%d.%d Safari/605.1.%d',
    'Mozilla/5.0 (X11; Linux x86_64; rv:%d.0) Gecko/20100101 Firefox/%d.%d',
    'Mozilla/4.0 (compatible; MSIE %d.0; Windows NT 5.1; SV%d; .NET CLR 1.1.%d)',
    'Mozilla/5.0 (iPhone; CPU iPhone OS %d_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E%d Safari/%d',
]
spiders = ['Googlebot/2.1 (+http://www.google.com/bot.html)',
           'Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)',
           'Baiduspider+(+http://www.baidu.com/search/spider.htm)',
           'Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)',
           'msnbot/1.0 (+http://search.msn.com/msnbot.htm)', 'Wget/1.21.3', 'curl/7.88.1']
agents = [site.choice(browsers) % (site.randint(5, 120), site.randint(0, 99), site.randint(0, 999))
          for _ in range(190)] + spiders * 2
engines = ['http://www.google.com/search?q=%s', 'http://www.bing.com/search?q=%s&form=QBLH',
           'http://search.yahoo.com/search?p=%s', 'http://duckduckgo.com/?q=%s']
statuses = [200] * 80 + [304] * 10 + [404] * 5 + [301, 302, 403, 500, 206]
methods = ['GET'] * 95 + ['POST'] * 4 + ['HEAD']
months = 'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec'.split()


def zipf_cumulative(n, s):
    return list(itertools.accumulate(1.0 / (i + 1) ** s for i in range(n)))


host_w, page_w, agent_w = zipf_cumulative(len(hosts), 0.8), zipf_cumulative(len(pages), 0.9), zipf_cumulative(len(agents), 0.7)
start = datetime.datetime(2026, 1, 1) + datetime.timedelta(days=a.start_day)
chunk = 100000
gap = 86400 / a.per_day
with open(a.out, 'w', encoding='ascii', newline='\n') as f:
    t = 0.0
    previous_page = pages[0]
    for first in range(0, a.lines, chunk):
        n = min(chunk, a.lines - first)
        hw = rng.choices(hosts, cum_weights=host_w, k=n)
        pw = rng.choices(pages, cum_weights=page_w, k=n)
        aw = rng.choices(agents, cum_weights=agent_w, k=n)
        out = []
        for i in range(n):
            t += rng.expovariate(1 / gap)
            d = start + datetime.timedelta(seconds=int(t))
            stamp = '%02d/%s/%04d:%02d:%02d:%02d +0000' % (d.day, months[d.month - 1], d.year, d.hour, d.minute, d.second)
            url = images[rng.randrange(len(images))] if rng.random() < 0.1 else pw[i]
            status = rng.choice(statuses)
            size = '-' if status in (304, 301, 302) else str(int(rng.paretovariate(1.2) * 900))
            x = rng.random()
            if x < 0.35:
                referrer = '-'
            elif x < 0.55:
                referrer = rng.choice(engines) % '+'.join(rng.sample(words, rng.randint(1, 3)))
            elif x < 0.9:
                referrer = 'http://www.example.com' + previous_page
            else:
                referrer = 'http://%s.example.org/%s' % (rng.choice(words), rng.choice(words))
            previous_page = pw[i]
            out.append('%s - - [%s] "%s %s HTTP/1.1" %d %s "%s" "%s"\n' % (
                hw[i], stamp, rng.choice(methods), url, status, size, referrer, aw[i]))
        f.write(''.join(out))
